#ifndef TV_GENASSETS_ENCODE_H
#define TV_GENASSETS_ENCODE_H

// Writers of the generated files: PNG (libpng), JPEG (libjpeg), WAV, Ogg
// Vorbis (libvorbisenc) and MP3 (Debian's lame encoder, run as a program).

#include "Raster.h"

#include <string>
#include <vector>

namespace gen
{
// Sample rate of every generated sound: the rate the client opens its
// audio device at, so nothing is resampled when it plays.
constexpr int SAMPLE_RATE = 22050;

// Interleaved samples in [-1, 1].
struct sAudio
{
    int Channels = 1;
    std::vector<float> Samples;
};

bool WritePng(const std::string& Path, const cCanvas& Img);
// Opaque: transparent parts are laid over black.
bool WriteJpeg(const std::string& Path, const cCanvas& Img, int Quality = 90);
bool WriteWav(const std::string& Path, const sAudio& Snd);
bool WriteOgg(const std::string& Path, const sAudio& Snd, float Quality = 0.4f);
bool WriteMp3(const std::string& Path, const sAudio& Snd);
// Writes by the file name's extension (.png, .jpg, .wav, .ogg, .mp3).
bool WriteImage(const std::string& Path, const cCanvas& Img);
bool WriteSound(const std::string& Path, const sAudio& Snd);
}  // namespace gen

#endif
