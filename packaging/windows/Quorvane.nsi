; Quorvane's Windows setup program, Quorvane-VERSION-setup.exe, built by
; makensis (tools/package.sh; the packaging test builds it the same way):
;
;   makensis -DQV_CONFIG=BUILD/packaging/windows/setup-config.nsh -DQV_OUTFILE=SETUP.exe Quorvane.nsi
;
; setup-config.nsh (from setup-config.nsh.in) gives the version, the dist/
; folder the files come from and the licence text.
;
; A 32-bit program, so that one setup runs on 32-bit and 64-bit Windows. On
; 64-bit Windows it works in the 64-bit view of the file system and of the
; registry throughout: a path means what a 64-bit host and Explorer see,
; and nothing lands in the 32-bit folders by redirection.
;
; Components (the /COMPONENTS= names; all that fit are on by default):
;   vst3     Quorvane.vst3 bundle (x64)  %COMMONPROGRAMFILES%\VST3     64-bit Windows only
;   clap     Quorvane.clap (x64)         %COMMONPROGRAMFILES%\CLAP     64-bit Windows only
;   vst2-64  Quorvane64.dll              a folder, default %PROGRAMFILES%\VSTPlugins
;                                                                      64-bit Windows only
;   vst2-32  Quorvane32.dll              a folder, default %PROGRAMFILES(X86)%\VSTPlugins
;                                        (%PROGRAMFILES%\VSTPlugins on 32-bit Windows)
; vst3 and clap are in the setup only when dist/ held their Windows builds
; when it was made.
;
; Command line: /S (silent), /COMPONENTS=name,name,... (exactly these),
; /VST2_32DIR=folder, and last /D=folder (the VST 2 folder of the machine's
; word size: 64-bit, or 32-bit on 32-bit Windows). Exit status: 0 installed,
; 1 cancelled, 2 bad command line, 3 a folder cannot be created or written,
; 4 a file to replace is in use or read-only. On any failure nothing of
; this run is left: replaced files come back, new files and folders go.
;
; What was installed is recorded under HKLM\Software\brightloom\Quorvane:
; every file (Files), every folder the setup created (Folders, in creation
; order) and the two VST 2 folders, which the next setup offers again. The
; uninstaller removes exactly those files and, of those folders, the ones
; left empty; an upgrade replaces the files in place and removes what the
; earlier install had and this one has not.

Unicode true
ManifestSupportedOS all
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!ifndef QV_CONFIG
  !error "define QV_CONFIG: the generated setup-config.nsh"
!endif
!ifndef QV_OUTFILE
  !error "define QV_OUTFILE: the setup program to write"
!endif
!include "${QV_CONFIG}"

!include MUI2.nsh
!include LogicLib.nsh
!include x64.nsh
!include FileFunc.nsh
!include Sections.nsh

!define QV_PUBLISHER "brightloom"
!define QV_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvane"
!define QV_VENDOR_KEY "Software\brightloom"
!define QV_RECORD_KEY "${QV_VENDOR_KEY}\Quorvane"

; Exit statuses.
!define QV_BAD_COMMAND_LINE 2
!define QV_BAD_FOLDER 3
!define QV_FILE_BUSY 4

!define QV_VST3_SOURCE "${QV_DIST}/Quorvane.vst3/Contents/x86_64-win/Quorvane.vst3"
!define QV_CLAP_SOURCE "${QV_DIST}/win64/Quorvane.clap"
!define QV_COMPONENT_NAMES "vst2-64, vst2-32"
!if /FileExists "${QV_CLAP_SOURCE}"
  !define QV_HAVE_CLAP
  !define /redef QV_COMPONENT_NAMES "clap, ${QV_COMPONENT_NAMES}"
!endif
!if /FileExists "${QV_VST3_SOURCE}"
  !define QV_HAVE_VST3
  !define /redef QV_COMPONENT_NAMES "vst3, ${QV_COMPONENT_NAMES}"
!endif
!define QV_SWITCHES "/S, /COMPONENTS=${QV_COMPONENT_NAMES} (any of these, comma-separated), /VST2_32DIR=folder and, last, /D=folder"

Name "Quorvane"
OutFile "${QV_OUTFILE}"
BrandingText "Quorvane ${QV_VERSION} by ${QV_PUBLISHER}"
ShowInstDetails show
ShowUninstDetails show
VIProductVersion "${QV_VERSION}.0"
VIAddVersionKey "ProductName" "Quorvane"
VIAddVersionKey "CompanyName" "${QV_PUBLISHER}"
VIAddVersionKey "ProductVersion" "${QV_VERSION}"
VIAddVersionKey "FileVersion" "${QV_VERSION}"
VIAddVersionKey "FileDescription" "Quorvane ${QV_VERSION} setup"
VIAddVersionKey "LegalCopyright" "${QV_COPYRIGHT}"

Var Vst2Dir64
Var Vst2Dir32
Var AppDir         ; the uninstaller's folder
Var Targets        ; every file this run installs, "|" between them
Var NewFolders     ; the folders this run created, in creation order
Var OldFiles       ; the earlier install's record
Var OldFolders
Var Failure        ; the exit status of a failed run, with Message
Var Message
Var RolledBack
!ifdef QV_HAVE_VST3
  Var TargetVst3
!endif
!ifdef QV_HAVE_CLAP
  Var TargetClap
!endif
Var TargetVst2_64
Var TargetVst2_32
Var TargetUninstaller
Var FinishPid      ; the uninstaller's finishing run, below
Var FinishFolders

!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_SMALLDESC
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${QV_LICENCE}"
!insertmacro MUI_PAGE_COMPONENTS

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipVst2Dir64
!define MUI_PAGE_HEADER_TEXT "VST 2.4 folder, 64-bit"
!define MUI_PAGE_HEADER_SUBTEXT "Where your 64-bit hosts look for VST 2 plug-ins."
!define MUI_DIRECTORYPAGE_TEXT_TOP "Setup puts Quorvane64.dll into this folder. Choose the folder your 64-bit hosts scan for VST 2 plug-ins (a host's plug-in settings name it)."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "VST 2.4 folder (64-bit)"
!define MUI_DIRECTORYPAGE_VARIABLE $Vst2Dir64
!insertmacro MUI_PAGE_DIRECTORY

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipVst2Dir32
!define MUI_PAGE_HEADER_TEXT "VST 2.4 folder, 32-bit"
!define MUI_PAGE_HEADER_SUBTEXT "Where your 32-bit hosts look for VST 2 plug-ins."
!define MUI_DIRECTORYPAGE_TEXT_TOP "Setup puts Quorvane32.dll into this folder. Choose the folder your 32-bit hosts scan for VST 2 plug-ins; keep it apart from the 64-bit one."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "VST 2.4 folder (32-bit)"
!define MUI_DIRECTORYPAGE_VARIABLE $Vst2Dir32
!insertmacro MUI_PAGE_DIRECTORY

!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; ---------------------------------------------------------------------------
; Lists: paths joined by "|", which no Windows path holds.

!macro QV_LIST_FUNCTIONS PREFIX
  ; In $R8 a list: takes its first item into $R9 and leaves the rest in $R8.
  Function ${PREFIX}ListFirst
    Push $R7
    Push $R6
    StrCpy $R7 0
    ${Do}
      StrCpy $R6 $R8 1 $R7
      ${If} $R6 == ""
        StrCpy $R9 $R8
        StrCpy $R8 ""
        ${Break}
      ${ElseIf} $R6 == "|"
        StrCpy $R9 $R8 $R7
        IntOp $R7 $R7 + 1
        StrCpy $R8 $R8 "" $R7
        ${Break}
      ${EndIf}
      IntOp $R7 $R7 + 1
    ${Loop}
    Pop $R6
    Pop $R7
  FunctionEnd

  ; $R8 reversed, in place.
  Function ${PREFIX}ListReverse
    Push $R9
    Push $R5
    StrCpy $R5 ""
    ${DoWhile} $R8 != ""
      Call ${PREFIX}ListFirst
      ${If} $R9 != ""
        ${If} $R5 == ""
          StrCpy $R5 $R9
        ${Else}
          StrCpy $R5 "$R9|$R5"
        ${EndIf}
      ${EndIf}
    ${Loop}
    StrCpy $R8 $R5
    Pop $R5
    Pop $R9
  FunctionEnd

  ; A file about to be replaced or removed, in $R0: refused (Failure, with
  ; Message) when it is a folder, read-only or open in another program.
  ; Windows denies a running host's plug-in any opening for writing.
  Function ${PREFIX}CheckReplaceable
    Push $R1
    ${If} ${FileExists} "$R0\*.*"
      StrCpy $Failure ${QV_BAD_FOLDER}
      StrCpy $Message "$R0 is a folder, where Quorvane needs to put a file. Move it away and run this again."
    ${ElseIf} ${FileExists} "$R0"
      ${GetFileAttributes} "$R0" "READONLY" $R1
      ${If} $R1 == 1
        StrCpy $Failure ${QV_FILE_BUSY}
        StrCpy $Message "$R0 is read-only. Clear its read-only attribute (Properties in Explorer) and run this again."
      ${Else}
        ClearErrors
        FileOpen $R1 "$R0" a
        ${If} ${Errors}
          StrCpy $Failure ${QV_FILE_BUSY}
          StrCpy $Message "$R0 is in use. Close every host that has Quorvane loaded and run this again."
        ${Else}
          FileClose $R1
        ${EndIf}
      ${EndIf}
    ${EndIf}
    Pop $R1
  FunctionEnd

  ; The command line's switches, one at a time in $R0 for the function
  ; ${PREFIX}TakeSwitch, which sets Message for a bad one; quotes group
  ; words into one switch and are dropped. NSIS's /D= (installer) and _?=
  ; (uninstaller) come last and take the rest of the line as it is. The line
  ; is read from Windows: NSIS drops those two from CMDLINE, and a /D= folder
  ; it finds unusable it drops unseen, which must fail instead.
  Function ${PREFIX}ReadCommandLine
    Push $R1
    Push $R2
    Push $R3
    Push $R4
    Push $R5
    System::Call 'kernel32::GetCommandLine() t .R1'
    ; past the program's name
    StrCpy $R2 $R1 1
    StrCpy $R5 " "
    ${If} $R2 == '"'
      StrCpy $R5 '"'
    ${EndIf}
    StrCpy $R3 1
    ${Do}
      StrCpy $R4 $R1 1 $R3
      IntOp $R3 $R3 + 1
      ${If} $R4 == $R5
      ${OrIf} $R4 == ""
        ${Break}
      ${EndIf}
    ${Loop}
    StrCpy $R1 $R1 "" $R3
    StrCpy $R0 ""
    StrCpy $R2 0 ; inside quotes
    StrCpy $R3 0 ; position
    ${Do}
      StrCpy $R4 $R1 1 $R3
      ${If} $R0 == ""
      ${AndIf} $R2 == 0
        StrCpy $R5 $R1 3 $R3
        ${If} $R5 S== "/D="
        ${OrIf} $R5 S== "_?="
          StrCpy $R0 $R1 "" $R3
          ${Do}
            StrCpy $R5 $R0 1 -1
            ${If} $R5 != " "
              ${Break}
            ${EndIf}
            StrCpy $R0 $R0 -1
          ${Loop}
          Call ${PREFIX}TakeSwitch
          ${Break}
        ${EndIf}
      ${EndIf}
      IntOp $R3 $R3 + 1
      ${If} $R4 == '"'
        IntOp $R2 1 - $R2
        ${Continue}
      ${EndIf}
      ${If} $R4 == ""
      ${OrIf} $R4 == " "
      ${OrIf} $R4 == "$\t"
        ${If} $R4 != ""
        ${AndIf} $R2 == 1
          StrCpy $R0 "$R0$R4"
          ${Continue}
        ${EndIf}
        ${If} $R0 != ""
          Call ${PREFIX}TakeSwitch
          StrCpy $R0 ""
          ${If} $Message != ""
            ${Break}
          ${EndIf}
        ${EndIf}
        ${If} $R4 == ""
          ${Break}
        ${EndIf}
      ${Else}
        StrCpy $R0 "$R0$R4"
      ${EndIf}
    ${Loop}
    Pop $R5
    Pop $R4
    Pop $R3
    Pop $R2
    Pop $R1
  FunctionEnd
!macroend

!insertmacro QV_LIST_FUNCTIONS ""
!insertmacro QV_LIST_FUNCTIONS "un."

; ---------------------------------------------------------------------------
; The installer.

; Whether the list in $R4 holds the path in $R5 (Windows paths: any
; case): $R3 is 1 or 0.
Function ListHas
  Push $R8
  Push $R9
  StrCpy $R3 0
  StrCpy $R8 $R4
  ${DoWhile} $R8 != ""
    Call ListFirst
    ${If} $R9 == $R5
      StrCpy $R3 1
      ${Break}
    ${EndIf}
  ${Loop}
  Pop $R9
  Pop $R8
FunctionEnd

; The folder in $R0 and any missing folders above it, created; each one
; created is added to NewFolders. Failure and Message when one cannot be.
Function MakeFolder
  Push $R1
  Push $R2
  Push $R8
  Push $R9
  StrCpy $R1 $R0
  StrCpy $R2 "" ; the missing ones, outermost first
  ${Do}
    ${If} ${FileExists} "$R1\*.*"
      ${Break}
    ${ElseIf} ${FileExists} "$R1"
      StrCpy $Failure ${QV_BAD_FOLDER}
      StrCpy $Message "The folder $R0 cannot be created: $R1 is a file. Choose another folder."
      Goto done
    ${EndIf}
    StrCpy $R2 "$R1|$R2"
    ${GetParent} "$R1" $R9
    ${If} $R9 == ""
    ${OrIf} $R9 == $R1
      StrCpy $Failure ${QV_BAD_FOLDER}
      StrCpy $Message "The folder $R0 cannot be created: there is no drive $R1. Choose another folder."
      Goto done
    ${EndIf}
    StrCpy $R1 $R9
  ${Loop}
  StrCpy $R8 $R2
  ${DoWhile} $R8 != ""
    Call ListFirst
    ${If} $R9 == ""
      ${Continue}
    ${EndIf}
    ClearErrors
    CreateDirectory "$R9"
    ${If} ${Errors}
    ${OrIfNot} ${FileExists} "$R9\*.*"
      StrCpy $Failure ${QV_BAD_FOLDER}
      StrCpy $Message "The folder $R9 cannot be created (no permission, or not a valid name). Choose another folder."
      ${Break}
    ${EndIf}
    ${If} $NewFolders == ""
      StrCpy $NewFolders $R9
    ${Else}
      StrCpy $NewFolders "$NewFolders|$R9"
    ${EndIf}
  ${Loop}
done:
  Pop $R9
  Pop $R8
  Pop $R2
  Pop $R1
FunctionEnd

; A file can be written in the folder $R0 (a folder may exist and still not
; take files): Failure and Message if not.
Function CheckWritable
  Push $R1
  ClearErrors
  FileOpen $R1 "$R0\.quorvane-setup-probe" w
  ${If} ${Errors}
    StrCpy $Failure ${QV_BAD_FOLDER}
    StrCpy $Message "Setup cannot write into the folder $R0. Choose another folder, or run setup as an administrator."
  ${Else}
    FileClose $R1
    Delete "$R0\.quorvane-setup-probe"
  ${EndIf}
  Pop $R1
FunctionEnd

; A folder as given: without a trailing backslash, and Failure unless it is
; a full path (X:\... or \\server\...). In and out in $R0.
Function TidyFolder
  Push $R1
  ${Do}
    StrCpy $R1 $R0 1 -1
    ${If} $R1 != "\"
    ${OrIf} $R0 == ""
      ${Break}
    ${EndIf}
    StrCpy $R0 $R0 -1
  ${Loop}
  StrCpy $R1 $R0 2 1
  ${If} $R1 != ":\"
    StrCpy $R1 $R0 2
    ${If} $R1 != "\\"
      StrCpy $Failure ${QV_BAD_FOLDER}
      StrCpy $Message "The folder '$R0' is not a full path (like C:\VSTPlugins). Choose another folder."
    ${EndIf}
  ${EndIf}
  Pop $R1
FunctionEnd

Function AddTarget ; $R0
  ${If} $Targets == ""
    StrCpy $Targets $R0
  ${Else}
    StrCpy $Targets "$Targets|$R0"
  ${EndIf}
FunctionEnd

; Everything this run changed, undone: replaced files back, new files and
; created folders gone. Runs once, on any failure.
Function Rollback
  ${If} $RolledBack == 1
    Return
  ${EndIf}
  StrCpy $RolledBack 1
  StrCpy $R8 $Targets
  ${DoWhile} $R8 != ""
    Call ListFirst
    Delete "$R9.qvnew"
    ${If} ${FileExists} "$R9.qvold"
      Delete "$R9"
      Rename "$R9.qvold" "$R9"
    ${EndIf}
  ${Loop}
  StrCpy $R8 $NewFolders
  Call ListReverse
  ${DoWhile} $R8 != ""
    Call ListFirst
    RMDir "$R9"
  ${Loop}
FunctionEnd

; Stops the run with Failure: undoes it, says why (a silent run only sets
; the exit status) and aborts.
!macro QV_FAIL
  Call Rollback
  DetailPrint "$Message"
  MessageBox MB_ICONSTOP|MB_OK "$Message" /SD IDOK
  SetErrorLevel $Failure
  Abort
!macroend

Function .onInstFailed
  Call Rollback
FunctionEnd

Section "-Check"
  ${If} ${RunningX64}
    ${DisableX64FSRedirection}
  ${EndIf}
  StrCpy $Targets ""
  StrCpy $NewFolders ""

  ; Where each chosen file goes.
  Call ChooseTargets
  ${If} $Failure != 0
    !insertmacro QV_FAIL
  ${EndIf}
  ${If} $Targets == ""
    StrCpy $Failure ${QV_BAD_COMMAND_LINE}
    StrCpy $Message "No component chosen: nothing to install."
    !insertmacro QV_FAIL
  ${EndIf}
  StrCpy $TargetUninstaller "$AppDir\Uninstall.exe"
  StrCpy $R0 $TargetUninstaller
  Call AddTarget

  ; Nothing is touched until every file to be replaced or removed can be.
  ReadRegStr $OldFiles HKLM "${QV_RECORD_KEY}" "Files"
  ReadRegStr $OldFolders HKLM "${QV_RECORD_KEY}" "Folders"
  StrCpy $R8 "$Targets|$OldFiles"
  ${DoWhile} $R8 != ""
    Call ListFirst
    ${If} $R9 != ""
      StrCpy $R0 $R9
      Call CheckReplaceable
      ${If} $Failure != 0
        !insertmacro QV_FAIL
      ${EndIf}
    ${EndIf}
  ${Loop}

  ; Then the folders, each able to take a file.
  StrCpy $R8 $Targets
  ${DoWhile} $R8 != ""
    Call ListFirst
    ${GetParent} "$R9" $R0
    Call MakeFolder
    ${If} $Failure == 0
      Call CheckWritable
    ${EndIf}
    ${If} $Failure != 0
      !insertmacro QV_FAIL
    ${EndIf}
  ${Loop}
SectionEnd

; Each component puts its file beside its place under a temporary name; the
; last section moves them all into place.
!ifdef QV_HAVE_VST3
  Section "VST3" SecVst3
    File "/oname=$TargetVst3.qvnew" "${QV_VST3_SOURCE}"
  SectionEnd
!endif
!ifdef QV_HAVE_CLAP
  Section "CLAP" SecClap
    File "/oname=$TargetClap.qvnew" "${QV_CLAP_SOURCE}"
  SectionEnd
!endif
Section "VST 2.4, 64-bit" SecVst2_64
  File "/oname=$TargetVst2_64.qvnew" "${QV_DIST}/Quorvane64.dll"
SectionEnd
Section "VST 2.4, 32-bit" SecVst2_32
  File "/oname=$TargetVst2_32.qvnew" "${QV_DIST}/Quorvane32.dll"
SectionEnd

Section "-Commit"
  ClearErrors
  WriteUninstaller "$TargetUninstaller.qvnew"
  ${If} ${Errors}
    StrCpy $Failure ${QV_BAD_FOLDER}
    StrCpy $Message "Setup cannot write $TargetUninstaller.qvnew."
    !insertmacro QV_FAIL
  ${EndIf}

  ; Every new file into its place, the replaced ones kept aside until all
  ; are in.
  StrCpy $R8 $Targets
  ${DoWhile} $R8 != ""
    Call ListFirst
    ${If} ${FileExists} "$R9"
      Delete "$R9.qvold"
      ClearErrors
      Rename "$R9" "$R9.qvold"
      ${If} ${Errors}
        StrCpy $Failure ${QV_FILE_BUSY}
        StrCpy $Message "$R9 cannot be replaced. Close every host that has Quorvane loaded and run this again."
        !insertmacro QV_FAIL
      ${EndIf}
    ${EndIf}
    ClearErrors
    Rename "$R9.qvnew" "$R9"
    ${If} ${Errors}
      StrCpy $Failure ${QV_BAD_FOLDER}
      StrCpy $Message "$R9 cannot be written."
      !insertmacro QV_FAIL
    ${EndIf}
    DetailPrint "Installed $R9"
  ${Loop}
  StrCpy $R8 $Targets
  ${DoWhile} $R8 != ""
    Call ListFirst
    Delete "$R9.qvold"
  ${Loop}

  ; An earlier install's files that this one has not (a component left out,
  ; a VST 2 folder moved) go, and so do its folders left empty.
  StrCpy $R4 $Targets
  StrCpy $R8 $OldFiles
  ${DoWhile} $R8 != ""
    Call ListFirst
    StrCpy $R5 $R9
    Call ListHas
    ${If} $R3 == 0
    ${AndIf} $R5 != ""
      Delete "$R5"
      DetailPrint "Removed $R5"
    ${EndIf}
  ${Loop}
  StrCpy $R8 $OldFolders
  Call ListReverse
  ${DoWhile} $R8 != ""
    Call ListFirst
    RMDir "$R9"
  ${Loop}
  ; The record's folders: the earlier ones still there, then this run's.
  StrCpy $R1 ""
  StrCpy $R8 $OldFolders
  ${DoWhile} $R8 != ""
    Call ListFirst
    ${If} $R9 != ""
    ${AndIf} ${FileExists} "$R9\*.*"
      StrCpy $R1 "$R1|$R9"
    ${EndIf}
  ${Loop}
  StrCpy $R1 "$R1|$NewFolders"
  StrCpy $R8 $R1
  StrCpy $R1 ""
  ${DoWhile} $R8 != ""
    Call ListFirst
    ${If} $R9 != ""
      ${If} $R1 == ""
        StrCpy $R1 $R9
      ${Else}
        StrCpy $R1 "$R1|$R9"
      ${EndIf}
    ${EndIf}
  ${Loop}

  ; The size "Apps & features" shows: the installed files, in KiB.
  StrCpy $R2 0
  StrCpy $R8 $Targets
  ${DoWhile} $R8 != ""
    Call ListFirst
    FileOpen $R3 "$R9" r
    FileSeek $R3 0 END $R4
    FileClose $R3
    IntOp $R2 $R2 + $R4
  ${Loop}
  IntOp $R2 $R2 + 1023
  IntOp $R2 $R2 / 1024

  WriteRegStr HKLM "${QV_RECORD_KEY}" "Version" "${QV_VERSION}"
  WriteRegStr HKLM "${QV_RECORD_KEY}" "Files" "$Targets"
  WriteRegStr HKLM "${QV_RECORD_KEY}" "Folders" "$R1"
  WriteRegStr HKLM "${QV_RECORD_KEY}" "Vst2Dir64" "$Vst2Dir64"
  WriteRegStr HKLM "${QV_RECORD_KEY}" "Vst2Dir32" "$Vst2Dir32"

  WriteRegStr HKLM "${QV_UNINSTALL_KEY}" "DisplayName" "Quorvane"
  WriteRegStr HKLM "${QV_UNINSTALL_KEY}" "DisplayVersion" "${QV_VERSION}"
  WriteRegStr HKLM "${QV_UNINSTALL_KEY}" "Publisher" "${QV_PUBLISHER}"
  WriteRegStr HKLM "${QV_UNINSTALL_KEY}" "DisplayIcon" "$TargetUninstaller"
  WriteRegStr HKLM "${QV_UNINSTALL_KEY}" "InstallLocation" "$AppDir"
  ; _?= runs the uninstaller where it is, so that its caller gets its exit
  ; status (without it, the uninstaller hands over to a copy of itself and
  ; returns at once).
  WriteRegStr HKLM "${QV_UNINSTALL_KEY}" "UninstallString" '"$TargetUninstaller" _?=$AppDir'
  WriteRegStr HKLM "${QV_UNINSTALL_KEY}" "QuietUninstallString" '"$TargetUninstaller" /S _?=$AppDir'
  WriteRegDWORD HKLM "${QV_UNINSTALL_KEY}" "EstimatedSize" $R2
  WriteRegDWORD HKLM "${QV_UNINSTALL_KEY}" "VersionMajor" ${QV_VERSION_MAJOR}
  WriteRegDWORD HKLM "${QV_UNINSTALL_KEY}" "VersionMinor" ${QV_VERSION_MINOR}
  WriteRegDWORD HKLM "${QV_UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${QV_UNINSTALL_KEY}" "NoRepair" 1
  ${If} ${RunningX64}
    ${EnableX64FSRedirection}
  ${EndIf}
  SetErrorLevel 0
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !ifdef QV_HAVE_VST3
    !insertmacro MUI_DESCRIPTION_TEXT ${SecVst3} "The VST3 plug-in for 64-bit hosts, into Common Files\VST3."
  !endif
  !ifdef QV_HAVE_CLAP
    !insertmacro MUI_DESCRIPTION_TEXT ${SecClap} "The CLAP plug-in for 64-bit hosts, into Common Files\CLAP."
  !endif
  !insertmacro MUI_DESCRIPTION_TEXT ${SecVst2_64} "Quorvane64.dll, the VST 2.4 plug-in for 64-bit hosts."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecVst2_32} "Quorvane32.dll, the VST 2.4 plug-in for 32-bit hosts."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; Targets from the chosen components and folders (after the sections, whose
; indices it needs).
Function ChooseTargets
  !ifdef QV_HAVE_VST3
    ${If} ${SectionIsSelected} ${SecVst3}
      StrCpy $TargetVst3 "$COMMONFILES64\VST3\Quorvane.vst3\Contents\x86_64-win\Quorvane.vst3"
      StrCpy $R0 $TargetVst3
      Call AddTarget
    ${EndIf}
  !endif
  !ifdef QV_HAVE_CLAP
    ${If} ${SectionIsSelected} ${SecClap}
      StrCpy $TargetClap "$COMMONFILES64\CLAP\Quorvane.clap"
      StrCpy $R0 $TargetClap
      Call AddTarget
    ${EndIf}
  !endif
  ${If} ${SectionIsSelected} ${SecVst2_64}
    StrCpy $R0 $Vst2Dir64
    Call TidyFolder
    StrCpy $Vst2Dir64 $R0
    StrCpy $TargetVst2_64 "$Vst2Dir64\Quorvane64.dll"
    StrCpy $R0 $TargetVst2_64
    Call AddTarget
  ${EndIf}
  ${If} ${SectionIsSelected} ${SecVst2_32}
    StrCpy $R0 $Vst2Dir32
    Call TidyFolder
    StrCpy $Vst2Dir32 $R0
    StrCpy $TargetVst2_32 "$Vst2Dir32\Quorvane32.dll"
    StrCpy $R0 $TargetVst2_32
    Call AddTarget
  ${EndIf}
FunctionEnd

Function SkipVst2Dir64
  ${IfNot} ${SectionIsSelected} ${SecVst2_64}
    Abort
  ${EndIf}
FunctionEnd

Function SkipVst2Dir32
  ${IfNot} ${SectionIsSelected} ${SecVst2_32}
    Abort
  ${EndIf}
FunctionEnd

; /COMPONENTS=: the list in $R1 chooses exactly the components it names.
Function ChooseComponents
  Push $R2
  Push $R3
  Push $R8
  Push $R9
  !ifdef QV_HAVE_VST3
    !insertmacro UnselectSection ${SecVst3}
  !endif
  !ifdef QV_HAVE_CLAP
    !insertmacro UnselectSection ${SecClap}
  !endif
  !insertmacro UnselectSection ${SecVst2_64}
  !insertmacro UnselectSection ${SecVst2_32}
  ${If} $R1 == ""
    StrCpy $Message "/COMPONENTS= names no component; name one or more of ${QV_COMPONENT_NAMES}."
  ${EndIf}
  StrCpy $R8 $R1
  ${DoWhile} $R8 != ""
    ${If} $Message != ""
      ${Break}
    ${EndIf}
    Call ListFirstComma
    StrCpy $R2 ""
    !ifdef QV_HAVE_VST3
      ${If} $R9 == "vst3"
        StrCpy $R2 ${SecVst3}
      ${EndIf}
    !endif
    !ifdef QV_HAVE_CLAP
      ${If} $R9 == "clap"
        StrCpy $R2 ${SecClap}
      ${EndIf}
    !endif
    ${If} $R9 == "vst2-64"
      StrCpy $R2 ${SecVst2_64}
    ${ElseIf} $R9 == "vst2-32"
      StrCpy $R2 ${SecVst2_32}
    ${EndIf}
    ${If} $R2 == ""
      StrCpy $Message "/COMPONENTS=: no component '$R9' in this setup; it has ${QV_COMPONENT_NAMES}."
    ${Else}
      SectionGetFlags $R2 $R3
      IntOp $R3 $R3 & ${SF_RO}
      ${If} $R3 != 0
        StrCpy $Message "/COMPONENTS=: the component $R9 needs 64-bit Windows."
      ${Else}
        !insertmacro SelectSection $R2
      ${EndIf}
    ${EndIf}
  ${Loop}
  Pop $R9
  Pop $R8
  Pop $R3
  Pop $R2
FunctionEnd

; ListFirst for a comma-separated list in $R8.
Function ListFirstComma
  Push $R7
  Push $R6
  StrCpy $R7 0
  ${Do}
    StrCpy $R6 $R8 1 $R7
    ${If} $R6 == ""
      StrCpy $R9 $R8
      StrCpy $R8 ""
      ${Break}
    ${ElseIf} $R6 == ","
      StrCpy $R9 $R8 $R7
      IntOp $R7 $R7 + 1
      StrCpy $R8 $R8 "" $R7
      ${Break}
    ${EndIf}
    IntOp $R7 $R7 + 1
  ${Loop}
  Pop $R6
  Pop $R7
FunctionEnd

; One switch of the command line, in $R0.
Function TakeSwitch
  Push $R1
  Push $R2
  StrCpy $R1 $R0 12
  StrCpy $R2 $R0 3
  ${If} $R2 S== "/D="
    StrCpy $R1 "/D="
  ${EndIf}
  ${If} $R0 S== "/S"
  ${OrIf} $R0 S== "/NCRC"
    ; NSIS's own
  ${ElseIf} $R1 == "/COMPONENTS="
    StrCpy $R1 $R0 "" 12
    Call ChooseComponents
  ${ElseIf} $R1 == "/VST2_32DIR="
    StrCpy $Vst2Dir32 $R0 "" 12
    ${If} $Vst2Dir32 == ""
      StrCpy $Message "/VST2_32DIR= names no folder."
    ${EndIf}
  ${ElseIf} $R1 S== "/D="
    ; the VST 2 folder of the machine's word size
    StrCpy $R1 $R0 "" 3
    ${If} $R1 == ""
      StrCpy $Message "/D= names no folder."
    ${ElseIf} ${RunningX64}
      StrCpy $Vst2Dir64 $R1
    ${Else}
      StrCpy $Vst2Dir32 $R1
    ${EndIf}
  ${Else}
    StrCpy $Message "Unknown switch: $R0$\r$\nThe switches are ${QV_SWITCHES}."
  ${EndIf}
  Pop $R2
  Pop $R1
FunctionEnd

Function .onInit
  StrCpy $Failure 0
  StrCpy $Message ""
  StrCpy $RolledBack 0
  ${If} ${RunningX64}
    SetRegView 64
  ${Else}
    ; The 64-bit builds cannot run here.
    !ifdef QV_HAVE_VST3
      !insertmacro SetSectionFlag ${SecVst3} ${SF_RO}
      !insertmacro UnselectSection ${SecVst3}
    !endif
    !ifdef QV_HAVE_CLAP
      !insertmacro SetSectionFlag ${SecClap} ${SF_RO}
      !insertmacro UnselectSection ${SecClap}
    !endif
    !insertmacro SetSectionFlag ${SecVst2_64} ${SF_RO}
    !insertmacro UnselectSection ${SecVst2_64}
  ${EndIf}

  ; The folders an earlier install used, else the usual ones; then /D=
  ; and the other switches.
  ReadRegStr $Vst2Dir64 HKLM "${QV_RECORD_KEY}" "Vst2Dir64"
  ReadRegStr $Vst2Dir32 HKLM "${QV_RECORD_KEY}" "Vst2Dir32"
  ${If} $Vst2Dir64 == ""
    StrCpy $Vst2Dir64 "$PROGRAMFILES64\VSTPlugins"
  ${EndIf}
  ${If} $Vst2Dir32 == ""
    StrCpy $Vst2Dir32 "$PROGRAMFILES32\VSTPlugins"
  ${EndIf}
  StrCpy $AppDir "$PROGRAMFILES64\${QV_PUBLISHER}\Quorvane"

  Call ReadCommandLine
  ${If} $Message != ""
    MessageBox MB_ICONSTOP|MB_OK "$Message" /SD IDOK
    SetErrorLevel ${QV_BAD_COMMAND_LINE}
    Quit
  ${EndIf}
FunctionEnd

; ---------------------------------------------------------------------------
; The uninstaller. The registered commands run it in place (_?=), so that
; the caller waits for it and gets its exit status: 0 removed, 2 bad
; command line or no install recorded, 4 a file in use or read-only (then
; nothing is removed). A program cannot delete itself while it runs, so it
; leaves its own file and the folders around it to a second run of itself,
; which waits for it to end (/QVFINISH=, internal).

Function un.TakeSwitch
  Push $R1
  Push $R2
  StrCpy $R1 $R0 10
  StrCpy $R2 $R0 3
  ${If} $R0 S== "/S"
  ${OrIf} $R0 S== "/NCRC"
  ${OrIf} $R2 S== "_?="
  ${ElseIf} $R1 == "/QVFINISH="
    StrCpy $FinishPid $R0 "" 10
  ${ElseIf} $R1 == "/QVFOLDER="
    StrCpy $R1 $R0 "" 10
    ${If} $FinishFolders == ""
      StrCpy $FinishFolders $R1
    ${Else}
      StrCpy $FinishFolders "$FinishFolders|$R1"
    ${EndIf}
  ${Else}
    StrCpy $Message "Unknown switch: $R0$\r$\nThe uninstaller takes /S (silent)."
  ${EndIf}
  Pop $R2
  Pop $R1
FunctionEnd

Function un.onInit
  StrCpy $Failure 0
  StrCpy $Message ""
  StrCpy $FinishPid ""
  StrCpy $FinishFolders ""
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
  Call un.ReadCommandLine
  ${If} $Message != ""
    MessageBox MB_ICONSTOP|MB_OK "$Message" /SD IDOK
    SetErrorLevel ${QV_BAD_COMMAND_LINE}
    Quit
  ${EndIf}
FunctionEnd

!macro QV_UN_FAIL
  DetailPrint "$Message"
  MessageBox MB_ICONSTOP|MB_OK "$Message" /SD IDOK
  SetErrorLevel $Failure
  Abort
!macroend

Section "Uninstall"
  ${If} ${RunningX64}
    ${DisableX64FSRedirection}
  ${EndIf}

  ${If} $FinishPid != ""
    ; The finishing run: once the first run has ended, its file and the
    ; folders it names.
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i $FinishPid) p .R0'
    ${If} $R0 != 0
      System::Call 'kernel32::WaitForSingleObject(p R0, i 60000) i'
      System::Call 'kernel32::CloseHandle(p R0)'
    ${EndIf}
    Delete "$INSTDIR\Uninstall.exe"
    StrCpy $R8 $FinishFolders
    ${DoWhile} $R8 != ""
      Call un.ListFirst
      RMDir "$R9"
    ${Loop}
    SetErrorLevel 0
    Return
  ${EndIf}

  ReadRegStr $R1 HKLM "${QV_RECORD_KEY}" "Files"
  ReadRegStr $R2 HKLM "${QV_RECORD_KEY}" "Folders"
  ${If} $R1 == ""
    StrCpy $Failure ${QV_BAD_COMMAND_LINE}
    StrCpy $Message "No installed Quorvane is recorded on this machine; nothing was removed."
    !insertmacro QV_UN_FAIL
  ${EndIf}

  ; Nothing goes unless everything can.
  StrCpy $R8 $R1
  ${DoWhile} $R8 != ""
    Call un.ListFirst
    ${If} $R9 != $EXEPATH
      StrCpy $R0 $R9
      Call un.CheckReplaceable
      ${If} $Failure != 0
        !insertmacro QV_UN_FAIL
      ${EndIf}
    ${EndIf}
  ${Loop}

  StrCpy $R8 $R1
  ${DoWhile} $R8 != ""
    Call un.ListFirst
    ${If} $R9 != $EXEPATH
      Delete "$R9"
      DetailPrint "Removed $R9"
    ${EndIf}
  ${Loop}
  ; Created folders, innermost first; those still holding anything (this
  ; program, or files that are not Quorvane's) stay.
  StrCpy $R3 ""
  StrCpy $R8 $R2
  Call un.ListReverse
  ${DoWhile} $R8 != ""
    Call un.ListFirst
    RMDir "$R9"
    ${If} ${FileExists} "$R9\*.*"
      StrCpy $R3 '$R3 "/QVFOLDER=$R9"'
    ${EndIf}
  ${Loop}
  DeleteRegKey HKLM "${QV_UNINSTALL_KEY}"
  DeleteRegKey HKLM "${QV_RECORD_KEY}"
  DeleteRegKey /ifempty HKLM "${QV_VENDOR_KEY}"

  ${If} ${FileExists} "$EXEPATH"
  ${AndIf} "$EXEDIR" == "$INSTDIR"
    System::Call 'kernel32::GetCurrentProcessId() i .R0'
    Exec '"$EXEPATH" /S /QVFINISH=$R0$R3'
  ${EndIf}
  SetErrorLevel 0
SectionEnd
