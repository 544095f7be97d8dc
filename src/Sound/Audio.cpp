/*
 * Brings up sound output and passes sound, listener and volume changes to the platform device.
 * Init must succeed first: it opens the device, creates the loader, reads the listener and then
 * fills the table of names from a text list. Two containers share the named sounds: `sounds_` maps
 * names to references, while `namedSounds_` owns the objects, so references are dropped before
 * owners. The placement methods read the device's current values, change some and write the whole
 * set back.
 */
#include "Sound/Audio.h"

#include "Core/Settings.h"
#include "Core/TextReader.h"
#include "Files/FileReader.h"
#include "Sound/Music.h"

namespace {

constexpr const char* kSource = "Sound\\NAudio";

platform::SoundVector ToSound(const D3DXVECTOR3& v) { return {v.x, v.y, v.z}; }

}  // namespace

CNAudio* GetAudio() { return CNAudio::Instance(); }

// Works on the process-wide device, so it needs no CNAudio. The current parameters are read first
// so that position and velocity survive the write; a sound without a buffer, or one whose
// parameters cannot be read, is left as it is without a report.
void SetSoundDistancesOnDevice(CNSound& sound, float minimum, float maximum) {
  platform::SoundDevice* device = platform::GetSoundDevice();
  platform::Sound3DParams params;
  if (!device || !sound.BufferId() || !device->Get3DParams(sound.BufferId(), params)) return;
  params.minDistance = minimum;
  params.maxDistance = maximum;
  if (!device->Set3DParams(sound.BufferId(), params))
    ReportSoundError(kSource, __LINE__, "cannot set the distances");
}

CNAudio::CNAudio() = default;

// Sounds go before the loader, and both before the device that they play on is shut down.
CNAudio::~CNAudio() {
  DeleteNamedSounds();
  loader_.reset();
  // The music's stream goes before the device's context does.
  if (CPMusic* music = CPMusic::Instance()) music->ReleaseGraph();
  platform::ShutdownSoundDevice();
}

HRESULT CNAudio::Init(platform::WindowSystem* window) {
  // A second Init starts over: the old sounds go before their loader does.
  DeleteNamedSounds();
  loader_.reset();
  device_ = nullptr;
  hasListener_ = false;
  // Both volumes are applied before the device is opened, so they hold even if Init fails below.
  SetGlobalSoundVolume(SettingSoundVolume);
  if (CPMusic* music = CPMusic::Instance()) music->SetVolume(SettingMusicVolume);

  window_ = window;
  platform::SoundDevice* device = platform::GetSoundDevice();
  platform::PcmFormat output;
  output.channels = static_cast<std::uint16_t>(SettingChannels);
  // A negative frequency becomes 0 here; cast directly, -1 would turn into 4294967295.
  output.sampleRate = static_cast<std::uint32_t>(SettingFrequency > 0 ? SettingFrequency : 0);
  output.bitsPerSample = static_cast<std::uint16_t>(SettingBitrate);
  if (!device || !device->Open(output)) {
    ReportSoundError(kSource, __LINE__, "cannot open the sound device");
    return E_FAIL;
  }
  // Set only after a successful Open, so the methods that test `device_` stay idle after a failed
  // one. Without a listener it stays set, but Init returns before the sound list is read.
  device_ = device;
  loader_ = std::make_unique<CNSoundCache>();
  hasListener_ = device_->GetListener(listener_);
  if (!hasListener_) {
    ReportSoundError(kSource, __LINE__, "no 3D listener");
    return E_FAIL;
  }
  LoadSoundList();
  return S_OK;
}

void CNAudio::LoadSoundList() {
  CPFileReader file("Data\\Sounds\\Sounds.dat");
  if (FAILED(file.Load())) return;
  CPTextReader reader(file.GetData(), file.GetSize());
  std::string line;
  while (reader.ReadLine(line)) {
    CPTokenizer fields(line, ";", true);
    std::string name, fileName, flag;
    fields.NextToken(name);
    fields.NextToken(fileName);
    fields.NextToken(flag);
    // The flag matches in either case: "3D" and "3d" both give a 3D sound, and other text gives a
    // 2D one.
    MakeLower(flag);
    std::unique_ptr<CNSound> sound = LoadSound(fileName, flag == "3d", true);
    // A later line of the same name replaces the sound; nothing can hold the old one yet.
    CPRefPtr<CNSound>& entry = sounds_[name];
    CNSound* replaced = entry.Get();
    entry = sound.get();  // lets go of the old sound before it is deleted
    if (replaced)
      std::erase_if(namedSounds_,
                    [&](const std::unique_ptr<CNSound>& s) { return s.get() == replaced; });
    // Moving the owner does not move the sound, so the pointer already stored in the entry stays
    // good.
    if (sound) namedSounds_.push_back(std::move(sound));
  }
}

CPRefPtr<CNSound> CNAudio::GetSound(const std::string& name) {
  // An unknown name is remembered with an empty entry.
  return sounds_[name];
}

std::unique_ptr<CNSound> CNAudio::LoadSound(const std::string& fileName, bool is3D,
                                            bool privateCopy) {
  // The loader exists only once Init has opened the device; until then each load gives null.
  if (!loader_) return nullptr;
  return loader_->Load(fileName, is3D, privateCopy);
}

void CNAudio::SetSoundPosition(CPRefPtr<CNSound> sound, const D3DXVECTOR3& position,
                               const D3DXVECTOR3& velocity) {
  platform::Sound3DParams params;
  if (!device_ || !sound || !sound->BufferId() || !device_->Get3DParams(sound->BufferId(), params))
    return;
  params.position = ToSound(position);
  params.velocity = ToSound(velocity);
  if (!device_->Set3DParams(sound->BufferId(), params))
    ReportSoundError(kSource, __LINE__, "cannot place the sound");
}

void CNAudio::SetSoundDistances(CPRefPtr<CNSound> sound, float minimum, float maximum) {
  if (device_ && sound) SetSoundDistancesOnDevice(*sound, minimum, maximum);
}

void CNAudio::SetListenerPosition(const D3DXVECTOR3& position, const D3DXVECTOR3& velocity) {
  if (!device_ || !hasListener_) return;
  // Refreshes the cached listener so that moving it keeps the orientation the device holds, just
  // as turning it below keeps the position.
  device_->GetListener(listener_);
  listener_.position = ToSound(position);
  listener_.velocity = ToSound(velocity);
  if (!device_->SetListener(listener_))
    ReportSoundError(kSource, __LINE__, "cannot place the listener");
}

void CNAudio::SetListenerOrientation(const D3DXVECTOR3& top, const D3DXVECTOR3& front) {
  if (!device_ || !hasListener_) return;
  device_->GetListener(listener_);
  listener_.top = ToSound(top);
  listener_.front = ToSound(front);
  if (!device_->SetListener(listener_))
    ReportSoundError(kSource, __LINE__, "cannot turn the listener");
}

void CNAudio::SetSoundVolume(float volume) {
  // Init reads this setting again, so a volume set here outlasts a restart of the sound system.
  SettingSoundVolume = volume;
  SetGlobalSoundVolume(volume);
}

void CNAudio::SetMusicVolume(float volume) {
  SettingMusicVolume = volume;
  if (CPMusic* music = CPMusic::Instance()) music->SetVolume(volume);
}

void CNAudio::ReleaseNamedSounds() { sounds_.Clear(); }

void CNAudio::DeleteNamedSounds() {
  sounds_.Clear();
  namedSounds_.clear();
}
