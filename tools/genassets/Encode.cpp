/*
 * Encodes generated pictures and sounds into files. WriteImage and WriteSound choose an encoder by
 * the file name's ending and fall back to PNG and WAV. PNG and JPEG are written from the canvas's
 * RGBA bytes through libpng and libjpeg. WAV is written by hand as 16-bit little-endian PCM, and
 * Ogg Vorbis goes through libvorbisenc and an ogg stream. MP3 is made by writing a temporary WAV
 * and running the external lame program on it. Each writer returns false on the failures it
 * checks, including a failing fclose, which is where buffered write errors surface.
 */
#include "Encode.h"

#include <jpeglib.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace gen
{
namespace
{
// Clamps, then scales by 32767 and rounds: 0.5 gives 16384 and -1 gives -32767, so -32768 is never
// produced.
int16_t ToPcm(float v)
{
    v = std::clamp(v, -1.0f, 1.0f);
    return static_cast<int16_t>(std::lround(v * 32767.0f));
}

// The match is case-sensitive, so "a.PNG" does not end with ".png".
bool EndsWith(const std::string& s, const char* Suffix)
{
    const size_t n = std::strlen(Suffix);
    return s.size() >= n && s.compare(s.size() - n, n, Suffix) == 0;
}

// Runs a program with its arguments, without a shell; true when it exits 0.
bool Run(std::vector<std::string> Args)
{
    // The child builds an argv whose pointers go into its own copy of Args, which is why Args is
    // taken by value and not as const. execvp searches PATH for Argv[0].
    const pid_t Pid = fork();
    if (Pid < 0)
        return false;
    if (Pid == 0)
    {
        std::vector<char*> Argv;
        for (auto& a : Args)
            Argv.push_back(a.data());
        Argv.push_back(nullptr);
        execvp(Argv[0], Argv.data());
        // This is reached only when exec fails. _exit leaves the child without running the
        // parent's exit handlers or flushing its stdio buffers a second time.
        _exit(127);
    }
    int Status = 0;
    if (waitpid(Pid, &Status, 0) != Pid)
        return false;
    // A child killed by a signal, or one that exits non-zero, counts as failure.
    return WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}
}  // namespace

bool WritePng(const std::string& Path, const cCanvas& Img)
{
    FILE* f = std::fopen(Path.c_str(), "wb");
    if (!f)
        return false;
    // No error callbacks are given, so a libpng error long-jumps back to the setjmp below.
    png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop Info = Png ? png_create_info_struct(Png) : nullptr;
    // setjmp returns non-zero when libpng fails during any later call. Both structs are then
    // destroyed and the file is closed. A failed create also lands here, because Info stays null.
    if (!Info || setjmp(png_jmpbuf(Png)))
    {
        png_destroy_write_struct(&Png, &Info);
        std::fclose(f);
        return false;
    }
    png_init_io(Png, f);
    png_set_IHDR(Png, Info, Img.Width(), Img.Height(), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(Png, Info);
    // Pixels are row-major at 4 bytes each, so row y starts at y * Width * 4.
    std::vector<uint8_t> Px = Img.Rgba();
    for (int y = 0; y < Img.Height(); ++y)
        png_write_row(Png, Px.data() + static_cast<size_t>(y) * Img.Width() * 4);
    png_write_end(Png, nullptr);
    png_destroy_write_struct(&Png, &Info);
    return std::fclose(f) == 0;
}

bool WriteJpeg(const std::string& Path, const cCanvas& Img, int Quality)
{
    FILE* f = std::fopen(Path.c_str(), "wb");
    if (!f)
        return false;
    jpeg_compress_struct Cinfo;
    jpeg_error_mgr Err;
    // With the standard error manager, a fatal libjpeg error ends the program instead of returning
    // false.
    Cinfo.err = jpeg_std_error(&Err);
    jpeg_create_compress(&Cinfo);
    jpeg_stdio_dest(&Cinfo, f);
    Cinfo.image_width = Img.Width();
    Cinfo.image_height = Img.Height();
    Cinfo.input_components = 3;
    Cinfo.in_color_space = JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so the colour space has to be set before this call.
    jpeg_set_defaults(&Cinfo);
    jpeg_set_quality(&Cinfo, Quality, TRUE);
    jpeg_start_compress(&Cinfo, TRUE);
    std::vector<uint8_t> Px = Img.Rgba(), Row(static_cast<size_t>(Img.Width()) * 3);
    for (int y = 0; y < Img.Height(); ++y)
    {
        for (int x = 0; x < Img.Width(); ++x)
        {
            const uint8_t* p = &Px[(static_cast<size_t>(y) * Img.Width() + x) * 4];
            for (int c = 0; c < 3; ++c)
                Row[x * 3 + c] = static_cast<uint8_t>(p[c] * p[3] / 255);
        }
        JSAMPROW r = Row.data();
        jpeg_write_scanlines(&Cinfo, &r, 1);
    }
    jpeg_finish_compress(&Cinfo);
    jpeg_destroy_compress(&Cinfo);
    return std::fclose(f) == 0;
}

bool WriteWav(const std::string& Path, const sAudio& Snd)
{
    FILE* f = std::fopen(Path.c_str(), "wb");
    if (!f)
        return false;
    auto U32 = [f](uint32_t v) {
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        std::fwrite(b, 1, 4, f);
    };
    auto U16 = [f](uint16_t v) {
        const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
        std::fwrite(b, 1, 2, f);
    };
    // Each sample takes two bytes. The RIFF size below is these bytes plus 36: "WAVE", the 24-byte
    // fmt chunk and the 8-byte data header.
    const uint32_t Bytes = static_cast<uint32_t>(Snd.Samples.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    U32(36 + Bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    U32(16);
    U16(1);  // PCM
    U16(static_cast<uint16_t>(Snd.Channels));
    U32(SAMPLE_RATE);
    // Byte rate and block align follow from 16-bit samples: rate * channels * 2 and channels * 2.
    U32(SAMPLE_RATE * Snd.Channels * 2);
    U16(static_cast<uint16_t>(Snd.Channels * 2));
    U16(16);
    std::fwrite("data", 1, 4, f);
    U32(Bytes);
    // The signed 16-bit value is written through its unsigned bit pattern, low byte first.
    for (float s : Snd.Samples)
        U16(static_cast<uint16_t>(ToPcm(s)));
    return std::fclose(f) == 0;
}

bool WriteOgg(const std::string& Path, const sAudio& Snd, float Quality)
{
    FILE* f = std::fopen(Path.c_str(), "wb");
    if (!f)
        return false;
    vorbis_info Vi;
    vorbis_info_init(&Vi);
    if (vorbis_encode_init_vbr(&Vi, Snd.Channels, SAMPLE_RATE, Quality) != 0)
    {
        vorbis_info_clear(&Vi);
        std::fclose(f);
        return false;
    }
    vorbis_comment Vc;
    vorbis_comment_init(&Vc);
    vorbis_comment_add_tag(&Vc, "ENCODER", "Tavrune genassets");
    vorbis_dsp_state Vd;
    vorbis_block Vb;
    vorbis_analysis_init(&Vd, &Vi);
    vorbis_block_init(&Vd, &Vb);
    ogg_stream_state Os;
    ogg_stream_init(&Os, 0x54617672);  // fixed serial: the same input gives the same file
    ogg_packet Hdr, HdrComm, HdrCode;
    vorbis_analysis_headerout(&Vd, &Vc, &Hdr, &HdrComm, &HdrCode);
    ogg_stream_packetin(&Os, &Hdr);
    ogg_stream_packetin(&Os, &HdrComm);
    ogg_stream_packetin(&Os, &HdrCode);
    ogg_page Og;
    // The three header packets are flushed into pages of their own before any audio, as Vorbis
    // streams require.
    while (ogg_stream_flush(&Os, &Og))
    {
        std::fwrite(Og.header, 1, Og.header_len, f);
        std::fwrite(Og.body, 1, Og.body_len, f);
    }
    // Integer division drops a trailing partial frame.
    const size_t Frames = Snd.Samples.size() / Snd.Channels;
    const size_t Step = 1024;
    size_t Pos = 0;
    bool Eos = false;
    while (!Eos)
    {
        // Pos never passes Frames, so the subtraction cannot wrap. Once n is 0, wrote(0) marks the
        // end of input, and the loop runs until the page flagged end-of-stream has been written.
        const size_t n = std::min(Step, Frames - Pos);
        if (n == 0)
            vorbis_analysis_wrote(&Vd, 0);
        else
        {
            float** Buf = vorbis_analysis_buffer(&Vd, static_cast<int>(n));
            for (size_t i = 0; i < n; ++i)
                for (int c = 0; c < Snd.Channels; ++c)
                    Buf[c][i] = Snd.Samples[(Pos + i) * Snd.Channels + c];
            vorbis_analysis_wrote(&Vd, static_cast<int>(n));
            Pos += n;
        }
        while (vorbis_analysis_blockout(&Vd, &Vb) == 1)
        {
            vorbis_analysis(&Vb, nullptr);
            vorbis_bitrate_addblock(&Vb);
            ogg_packet Op;
            while (vorbis_bitrate_flushpacket(&Vd, &Op))
            {
                ogg_stream_packetin(&Os, &Op);
                while (!Eos && ogg_stream_pageout(&Os, &Og))
                {
                    std::fwrite(Og.header, 1, Og.header_len, f);
                    std::fwrite(Og.body, 1, Og.body_len, f);
                    if (ogg_page_eos(&Og))
                        Eos = true;
                }
            }
        }
    }
    ogg_stream_clear(&Os);
    vorbis_block_clear(&Vb);
    vorbis_dsp_clear(&Vd);
    vorbis_comment_clear(&Vc);
    vorbis_info_clear(&Vi);
    return std::fclose(f) == 0;
}

bool WriteMp3(const std::string& Path, const sAudio& Snd)
{
    // mkstemp creates a uniquely named file in place of XXXXXX. Its descriptor is closed at once
    // and only the name is reused by WriteWav.
    char Tmp[] = "/tmp/genassets-XXXXXX";
    const int Fd = mkstemp(Tmp);
    if (Fd < 0)
        return false;
    close(Fd);
    const std::string Wav = std::string(Tmp);
    // lame is given a 96 kbit/s constant rate, then the input and output paths. The temporary WAV
    // is removed whether or not the encoder succeeds.
    bool Ok = WriteWav(Wav, Snd) && Run({"lame", "--quiet", "--noreplaygain", "-b", "96", Wav, Path});
    std::remove(Wav.c_str());
    if (!Ok)
        std::fprintf(stderr, "genassets: the MP3 encoder \"lame\" failed or is missing (apt-get install lame)\n");
    return Ok;
}

bool WriteImage(const std::string& Path, const cCanvas& Img)
{
    // ".jpeg" is accepted too. Every other name, including an unknown ending, is written as PNG.
    if (EndsWith(Path, ".jpg") || EndsWith(Path, ".jpeg"))
        return WriteJpeg(Path, Img);
    return WritePng(Path, Img);
}

bool WriteSound(const std::string& Path, const sAudio& Snd)
{
    if (EndsWith(Path, ".ogg"))
        return WriteOgg(Path, Snd);
    if (EndsWith(Path, ".mp3"))
        return WriteMp3(Path, Snd);
    // Names that end in neither ".ogg" nor ".mp3" are written as WAV.
    return WriteWav(Path, Snd);
}
}  // namespace gen
