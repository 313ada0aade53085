-- Ardour 7, headless: Quorvane.vst3 as a user's session meets it. Lists the
-- plug-in, puts it on a stereo track after a noise source, reads its
-- parameters, meters the track at three settings, saves the session and
-- reads the settings back after loading it again. Run by ardour_test.sh,
-- which checks the lines printed here; the session folder is its argument.
local folder = assert(arg and arg[1], "usage: ardour7-lua ardour_check.lua SESSION-FOLDER")

AudioEngine:set_backend("None (Dummy)", "", "")
assert(AudioEngine:start(false) == 0, "the dummy audio engine did not start")
assert(create_session(folder, "quorvane", 48000), "no session")

for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.type == ARDOUR.PluginType.VST3 and p.name == "Quorvane" then
    print(string.format("listed: %s by %s, %s, %d in, %d out", p.name, p.creator, p.category,
                        p.n_inputs:n_audio(), p.n_outputs:n_audio()))
  end
end

local track = Session:new_audio_track(2, 2, nil, 1, "colour", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true):front()
track:add_processor_by_index(ARDOUR.LuaAPI.new_luaproc(Session, "ACE Noise"), 0, nil, true)
local quorvane = ARDOUR.LuaAPI.new_plugin(Session, "Quorvane", ARDOUR.PluginType.VST3, "")
assert(not quorvane:isnil(), "Ardour could not instantiate Quorvane")
assert(track:add_processor_by_index(quorvane, 1, nil, true) == 0, "Quorvane would not go on the track")

local function describe(processor)
  local plugin = processor:to_insert():plugin(0)
  print(string.format("instantiated: %s by %s, %d parameters", processor:name(), plugin:get_info().creator,
                      plugin:parameter_count()))
  for i = 0, plugin:parameter_count() - 1 do
    local _, _, pd = ARDOUR.LuaAPI.plugin_automation(processor, i)
    print(string.format("  parameter %d: %s, %g..%g, value %g", i, plugin:parameter_label(i), pd.lower, pd.upper,
                        ARDOUR.LuaAPI.get_processor_param(processor, i, true)))
  end
end
describe(quorvane)

-- Ardour's peak meter falls slowly: silence is measured first.
local function peak(what)
  ARDOUR.LuaAPI.usleep(500000)
  print(string.format("peak at %s: %.2f dBFS", what, track:peak_meter():meter_level(0, ARDOUR.MeterType.MeterPeak)))
end
ARDOUR.LuaAPI.set_processor_param(quorvane, 2, 0)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
peak("Output 0")
ARDOUR.LuaAPI.set_processor_param(quorvane, 2, 1)
peak("the defaults")
ARDOUR.LuaAPI.set_processor_param(quorvane, 0, 4)
ARDOUR.LuaAPI.set_processor_param(quorvane, 1, 150)
peak("Mackie, Drive 150 %")
ARDOUR.LuaAPI.set_processor_param(quorvane, 2, 0.5)
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(100000)
Session:save_state("", false, false, false, false, false)
close_session()

assert(load_session(folder, "quorvane"), "the saved session did not load")
for route in Session:get_routes():iter() do
  local processor = route:nth_plugin(1)
  if not processor:isnil() then
    print("after loading the session again:")
    describe(processor)
  end
end
close_session()
