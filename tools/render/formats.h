#pragma once
// What this build of libsndfile can write, found by trying: a container
// (by the output's extension) and a sample format are offered only where
// libsndfile opens such a file for writing, at the rate and channel count
// the file will have. The trial writes into memory, never to a disk.

#include <string>
#include <vector>

namespace quorvane::render {

// The sample formats by the names --format takes: "pcm24" → SF_FORMAT_PCM_24;
// 0 when unknown, and back.
int subtypeForName(const std::string& name);
std::string subtypeName(int subtype);

// The container a file name's extension names (SF_FORMAT_WAV, ...), or 0
// when it names none this libsndfile writes.
int majorFormatForPath(const std::string& path);
std::string majorFormatName(int major);
// The one sample format a file name's extension means (.opus: Opus), or 0
// when the extension leaves it open.
int subtypeForPath(const std::string& path);
// Which of the common rates (8 to 768 kHz) major | subtype is written at.
std::vector<int> ratesHolding(int major, int subtype, int channels);
// The extensions majorFormatForPath knows, for messages: ".wav, .flac, ...".
std::string writableExtensions();

// Whether libsndfile writes major | subtype at this rate and channel count;
// when not, why (libsndfile's words).
bool canWrite(int major, int subtype, int sampleRate, int channels, std::string* why = nullptr);

// The named sample formats the container holds at this rate and channels.
std::vector<int> subtypesHeld(int major, int sampleRate, int channels);
std::string subtypeList(const std::vector<int>& subtypes); // "pcm16, pcm24, float"

// Every named sample format that some container can write (for --help).
std::vector<int> writableSubtypes();

// For an input whose sample format the container cannot hold: the best it
// can (float, else 24-bit, else 16-bit, else its lossy codec); 0 if none.
int bestSubtypeFor(int major, int sampleRate, int channels);

// True for sample formats stored as integers, where full scale clips.
bool isIntegerSubtype(int subtype);

} // namespace quorvane::render
