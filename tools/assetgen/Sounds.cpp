// The default sounds: short synthesised effects as 16-bit mono WAV (44100 Hz) and three pieces
// of looping music encoded to MP3 with LAME (mono, 22050 Hz).
#include "tools/assetgen/AssetGen.h"

#include <lame/lame.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace assetgen {
namespace {

// Synthesises a fixed set of effects and music in memory and writes them under a root folder as
// WAV or MP3. Each generator fills a buffer of floats at kRate, building it from oscillators,
// seeded noise, filters and envelopes, and leaves the overall level to Save. Save normalises the
// buffer, passes it to the WAV or MP3 writer and counts a failure instead of stopping. WriteSounds
// drives this, resetting the shared failure count first and creating the folder before the first
// Save. Oscillators and filters carry their state from sample to sample, so samples must be
// computed in order.
const int kRate = 22050;
const float kPi = 3.14159265358979f;
using Samples = std::vector<float>;

// Shared between Save, which increments it, and WriteSounds, which clears and returns it, so two
// WriteSounds calls must not run at the same time.
int failures = 0;

// The zero fill matters to AddNote, AddDrum and ShieldLow, which add into the buffer instead of
// assigning. A fraction of a sample is dropped.
Samples Silence(float seconds) { return Samples(static_cast<size_t>(seconds * kRate), 0.0f); }

float Env(float t, float attack, float length)
{
    if (t < attack)
        return t / attack;
    return Clamp01(1.0f - (t - attack) / (length - attack));
}

// Scales to a peak of `peak` and adds a few milliseconds of fade at both ends.
void Normalize(Samples& s, float peak = 0.85f)
{
    float m = 0.0f;
    for (float v : s)
        m = std::max(m, std::fabs(v));
    // A silent or empty buffer has no peak to scale by, so it is left as it is rather than divided
    // by zero.
    if (m <= 0.0f)
        return;
    // At most 110 samples, about 5 ms, and never over a quarter of the buffer, so the two fades
    // cannot overlap. Under four samples the fade is 0 and neither division below is reached.
    size_t fade = std::min<size_t>(s.size() / 4, kRate / 200);
    for (size_t i = 0; i < s.size(); ++i) {
        // The peak was measured before fading, so a sound whose loudest sample lies within a fade
        // ends up below the requested peak.
        float k = peak / m;
        if (i < fade)
            k *= static_cast<float>(i) / fade;
        if (i + fade > s.size())
            k *= static_cast<float>(s.size() - i) / fade;
        s[i] *= k;
    }
}

// One-pole low-pass filter with cut-off given per sample (Hz).
struct LowPass {
    float y = 0.0f;
    float Run(float x, float cutoff)
    {
        // For a positive cut-off the coefficient lies between 0 and 1, so the output moves part of
        // the way to the input and cannot overshoot it. At 4000 Hz it is about 0.68, at 90 Hz
        // about 0.025, which is why callers with low cut-offs often multiply the result up.
        float a = 1.0f - std::exp(-2.0f * kPi * cutoff / kRate);
        y += a * (x - y);
        return y;
    }
};

// Two-pole resonant band-pass (formant) filter.
struct BandPass {
    float y1 = 0, y2 = 0;
    float Run(float x, float freq, float bandwidth)
    {
        // The pole radius stays below 1 only while the bandwidth is positive; at 1 or more the
        // feedback would ring for ever or grow. A narrower band brings it closer to 1 and rings
        // longer: 90 Hz gives about 0.987.
        float r = std::exp(-kPi * bandwidth / kRate);
        float c = 2.0f * r * std::cos(2.0f * kPi * freq / kRate);
        float y = (1.0f - r) * x + c * y1 - r * r * y2;
        // The older output must be saved before y1 is overwritten, or both delays would hold the
        // same sample.
        y2 = y1;
        y1 = y;
        return y;
    }
};

// The effects are written at the game mixer's rate (44100 Hz, twice the synthesis rate), so
// that loading them needs no resampling, which costs the game far more start-up time than the
// larger files cost to read. The in-between samples are interpolated linearly.
const int kWavRate = 2 * kRate;

// Doubles the count and so keeps the duration. The last sample has no successor and is repeated:
// {0, 1} becomes {0, 0.5, 1, 1}.
Samples Upsample2(const Samples& s)
{
    Samples out(s.size() * 2);
    for (size_t i = 0; i < s.size(); ++i) {
        const float next = i + 1 < s.size() ? s[i + 1] : s[i];
        out[2 * i] = s[i];
        out[2 * i + 1] = 0.5f * (s[i] + next);
    }
    return out;
}

bool WriteWav(const std::string& path, const Samples& synthesised)
{
    const Samples s = Upsample2(synthesised);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    // Bytes are written lowest first by shifting, so the file is little-endian, as WAV requires,
    // whatever the host's byte order.
    auto u32 = [f](uint32_t v) {
        unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                              static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
        std::fwrite(b, 1, 4, f);
    };
    auto u16 = [f](uint16_t v) {
        unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
        std::fwrite(b, 1, 2, f);
    };
    uint32_t dataBytes = static_cast<uint32_t>(s.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size leaves out its own 8-byte header: 4 bytes for WAVE, 24 for the fmt chunk and 8
    // for the data header make 36. A 1.6 s effect has 70560 output samples, so dataBytes is 141120
    // and this field 141156.
    u32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(kWavRate);
    // Bytes per second, then bytes per sample frame and bits per sample; all three must agree with
    // 16-bit mono.
    u32(kWavRate * 2);
    u16(2);
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(dataBytes);
    // Clamping comes before the conversion so that an out-of-range value saturates instead of
    // wrapping to the opposite sign. The cast through int16_t keeps the two's complement bits, so
    // -1 is stored as FF FF.
    for (float v : s)
        u16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(std::max(-1.0f, std::min(1.0f, v)) * 32767.0f))));
    // The stream's error flag is sticky, so one check covers all the writes above. Closing flushes
    // the remaining buffer and can fail too, so its result counts as well.
    bool ok = !std::ferror(f);
    return std::fclose(f) == 0 && ok;
}

bool WriteMp3(const std::string& path, const Samples& s)
{
    lame_global_flags* gf = lame_init();
    if (gf == nullptr)
        return false;
    // The settings have to be in place before lame_init_params, which derives the encoder's
    // configuration from them. From here on each path must reach lame_close.
    lame_set_num_channels(gf, 1);
    lame_set_in_samplerate(gf, kRate);
    lame_set_out_samplerate(gf, kRate);
    lame_set_mode(gf, MONO);
    lame_set_brate(gf, 48);
    lame_set_quality(gf, 5);
    // With the tag on, LAME reserves a frame at the start that has to be filled in after encoding;
    // this writer makes a single pass, so it is turned off.
    lame_set_bWriteVbrTag(gf, 0);
    if (lame_init_params(gf) < 0) {
        lame_close(gf);
        return false;
    }
    std::vector<short> pcm(s.size());
    for (size_t i = 0; i < s.size(); ++i)
        pcm[i] = static_cast<short>(std::lround(std::max(-1.0f, std::min(1.0f, s[i])) * 32767.0f));
    // LAME's worst case for one encode call is 1.25 times the samples plus 7200 bytes; the second
    // 7200 is room for the flush.
    std::vector<unsigned char> out(pcm.size() * 5 / 4 + 7200 + 7200);
    int n = lame_encode_buffer(gf, pcm.data(), pcm.data(), static_cast<int>(pcm.size()), out.data(),
                               static_cast<int>(out.size()));
    // Negative means failure from here on. The flush runs only after a good encode and appends the
    // frames LAME still holds, without which the end of the music would be lost.
    int total = n < 0 ? -1 : n;
    if (total >= 0) {
        int m = lame_encode_flush(gf, out.data() + total, static_cast<int>(out.size()) - total);
        total = m < 0 ? -1 : total + m;
    }
    lame_close(gf);
    // Zero bytes also count as failure, and the file is not opened until encoding has succeeded,
    // so a failed encode leaves an existing file untouched.
    if (total <= 0)
        return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(out.data(), 1, static_cast<size_t>(total), f) == static_cast<size_t>(total);
    return std::fclose(f) == 0 && ok;
}

// The buffer is taken by value because Normalize changes it in place. Music gets a lower peak than
// the effects, 0.7 against 0.85.
void Save(const std::string& root, const std::string& rel, Samples s, bool mp3 = false)
{
    Normalize(s, mp3 ? 0.7f : 0.85f);
    bool ok = mp3 ? WriteMp3(root + "/" + rel, s) : WriteWav(root + "/" + rel, s);
    if (!ok) {
        std::fprintf(stderr, "assetgen: cannot write %s/%s\n", root.c_str(), rel.c_str());
        ++failures;
    }
}

// ---- effects ----------------------------------------------------------------------------

Samples Explosion()
{
    Samples s = Silence(1.6f);
    Rng rng(1u);
    LowPass lp, lp2;
    for (size_t i = 0; i < s.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        float noise = rng.Range(-1, 1);
        // The noise darkens as it decays: the cut-off starts at 3120 Hz, is about 269 Hz after one
        // second and never drops below 120 Hz.
        float cutoff = 3000.0f * std::exp(-t * 3.0f) + 120.0f;
        float body = lp.Run(noise, cutoff);
        // The boom draws its own noise, so it is not just a filtered copy of the body. The factor
        // 6 makes up for the level a 90 Hz cut-off removes.
        float boom = lp2.Run(rng.Range(-1, 1), 90.0f) * 6.0f;
        s[i] = (body + boom) * std::exp(-t * 2.2f) * Env(t, 0.005f, 1.6f);
    }
    return s;
}

Samples Beep(float freq, float length, float freq2)
{
    Samples s = Silence(length);
    float phase = 0.0f;
    for (size_t i = 0; i < s.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        float f = t < length * 0.5f ? freq : freq2;
        // Adding up the phase, rather than computing it from t, keeps the wave continuous when the
        // frequency changes at half length, which would otherwise click.
        phase += 2.0f * kPi * f / kRate;
        s[i] = (std::sin(phase) + 0.25f * std::sin(2.0f * phase)) * Env(t, 0.005f, length);
    }
    return s;
}

Samples Sweep(float f0, float f1, float length, float noiseAmount, uint32_t seed, float wobble = 0.0f)
{
    Samples s = Silence(length);
    Rng rng(seed);
    LowPass lp;
    float phase = 0.0f;
    for (size_t i = 0; i < s.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        float u = t / length;
        // The pitch moves by equal ratios, not equal steps: from 1400 to 180 Hz it passes about
        // 502 Hz halfway. Both frequencies must be positive. The wobble is a fraction of the
        // current pitch, at 30 Hz.
        float f = f0 * std::pow(f1 / f0, u) * (1.0f + wobble * std::sin(2.0f * kPi * 30.0f * t));
        phase += 2.0f * kPi * f / kRate;
        float tone = std::sin(phase) + 0.3f * std::sin(3.0f * phase);
        float noise = lp.Run(rng.Range(-1, 1), 4000.0f);
        s[i] = (tone + noiseAmount * noise) * Env(t, 0.01f, length);
    }
    return s;
}

Samples ShieldHum(bool rising)
{
    const float length = 1.0f;
    Samples s = Silence(length);
    float p1 = 0, p2 = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        float u = t / length;
        // Rising goes from 110 to 440 Hz, falling from 440 to 80 Hz; the second oscillator stays a
        // fifth above.
        float f = rising ? 110.0f + 330.0f * u : 440.0f - 360.0f * u;
        p1 += 2.0f * kPi * f / kRate;
        p2 += 2.0f * kPi * f * 1.5f / kRate;
        float trem = 0.7f + 0.3f * std::sin(2.0f * kPi * 12.0f * t);
        s[i] = (std::sin(p1) + 0.5f * std::sin(p2) + 0.2f * std::sin(4.0f * p1)) * trem * Env(t, 0.15f, length);
    }
    return s;
}

Samples ShieldHit()
{
    Samples s = Silence(0.7f);
    Rng rng(5u);
    LowPass lp;
    for (size_t i = 0; i < s.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        // No Env here: the two exponentials shape the sound. The ring is still at about 3 percent
        // after 0.7 s, and Normalize's end fade takes that down.
        float thump = lp.Run(rng.Range(-1, 1), 600.0f) * 3.0f * std::exp(-t * 18.0f);
        float ring = (std::sin(2 * kPi * 523.0f * t) + 0.6f * std::sin(2 * kPi * 1244.0f * t) +
                      0.4f * std::sin(2 * kPi * 1870.0f * t)) *
                     std::exp(-t * 5.0f) * 0.5f;
        s[i] = thump + ring;
    }
    return s;
}

Samples Alarm()
{
    const float length = 1.4f;
    Samples s = Silence(length);
    float phase = 0.0f;
    for (size_t i = 0; i < s.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        // The 1.4 s hold exactly two cycles. Each climbs from 500 Hz and is muted for its last
        // tenth, so it is heard for 0.63 s, up to 860 Hz.
        float cycle = std::fmod(t, 0.7f) / 0.7f;
        float f = 500.0f + 400.0f * cycle;
        phase += 2.0f * kPi * f / kRate;
        float square = std::sin(phase) > 0 ? 1.0f : -1.0f;
        s[i] = (0.3f * square + 0.7f * std::sin(phase)) * (cycle < 0.9f ? 1.0f : 0.0f) * 0.7f;
    }
    return s;
}

Samples ShieldLow()
{
    Samples s = Silence(1.2f);
    for (int k = 0; k < 3; ++k) {
        Samples b = Beep(k % 2 == 0 ? 988.0f : 740.0f, 0.25f, k % 2 == 0 ? 988.0f : 740.0f);
        // Beeps start at 0, 0.35 and 0.7 s and last 0.25 s, so they do not overlap and the last
        // ends at 0.95 s, inside the buffer.
        size_t at = static_cast<size_t>(k * 0.35f * kRate);
        for (size_t i = 0; i < b.size() && at + i < s.size(); ++i)
            s[at + i] += b[i];
    }
    return s;
}

Samples Rumble(float length, uint32_t seed)
{
    Samples s = Silence(length);
    Rng rng(seed);
    LowPass a, b;
    for (size_t i = 0; i < s.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        // Two filters in series cut the highs twice as steeply as one, leaving mostly the low
        // rumble.
        float n = b.Run(a.Run(rng.Range(-1, 1), 180.0f), 140.0f);
        float swell = 0.6f + 0.4f * std::sin(2.0f * kPi * 3.0f * t);
        s[i] = n * swell * Env(t, 0.1f, length);
    }
    return s;
}

Samples Buzz()
{
    const float length = 1.0f;
    Samples s = Silence(length);
    Rng rng(9u);
    float phase = 0.0f;
    for (size_t i = 0; i < s.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        phase += 2.0f * kPi * 100.0f / kRate;
        float saw = std::fmod(phase / (2.0f * kPi), 1.0f) * 2.0f - 1.0f;
        // About one sample in a hundred gets a click, some 220 a second. The second draw happens
        // only then, so changing the threshold shifts the rest of the random sequence.
        float crackle = rng.Uniform() < 0.01f ? rng.Range(-1, 1) * 2.0f : 0.0f;
        float gate = std::sin(2.0f * kPi * 7.0f * t) > -0.3f ? 1.0f : 0.3f;
        s[i] = (0.6f * saw + crackle + 0.2f * rng.Range(-1, 1)) * gate * Env(t, 0.01f, length);
    }
    return s;
}

Samples Whoosh()
{
    const float length = 2.0f;
    Samples s = Silence(length);
    Rng rng(12u);
    BandPass bp;
    for (size_t i = 0; i < s.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        float u = t / length;
        // The centre climbs from 300 Hz to 3300 Hz at one second and returns, while the same half
        // sine drives the loudness, so the sound is brightest when loudest and starts and ends
        // near silence.
        float f = 300.0f + 3000.0f * std::sin(kPi * u);
        s[i] = bp.Run(rng.Range(-1, 1), f, 400.0f) * std::sin(kPi * u) * 6.0f;
    }
    return s;
}

// A robotic voice: a buzzing glottal pulse through moving vowel formants, in syllables.
Samples Voice(const std::vector<int>& vowels, float pitch, uint32_t seed)
{
    // Formant pairs of a few vowels (a, e, i, o, u).
    const float formants[5][2] = {{730, 1090}, {530, 1840}, {270, 2290}, {570, 840}, {300, 870}};
    const float syllable = 0.32f;
    Samples s = Silence(syllable * vowels.size() + 0.3f);
    BandPass f1, f2, f3;
    Rng rng(seed);
    float phase = 0.0f;
    for (size_t i = 0; i < s.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        // The clamp holds the last vowel through the 0.3 s tail, where the syllable number would
        // run past the list.
        size_t k = std::min(vowels.size() - 1, static_cast<size_t>(t / syllable));
        float local = t - k * syllable;
        const float* fa = formants[vowels[k] % 5];
        const float* fb = formants[vowels[std::min(vowels.size() - 1, k + 1)] % 5];
        // Formants stay put for the first 70 percent of a syllable, then slide to the next vowel,
        // so there is no jump at the boundary. The last vowel slides to itself.
        float glide = SmoothStep(0.7f, 1.0f, local / syllable);
        float F1 = fa[0] + (fb[0] - fa[0]) * glide, F2 = fa[1] + (fb[1] - fa[1]) * glide;
        phase += 2.0f * kPi * pitch / kRate;
        float pulse = std::fmod(phase / (2.0f * kPi), 1.0f) * 2.0f - 1.0f;
        float src = pulse + 0.05f * rng.Range(-1, 1);
        float out = f1.Run(src, F1, 90.0f) + 0.7f * f2.Run(src, F2, 120.0f) + 0.3f * f3.Run(src, 2600.0f, 200.0f);
        // The floor of 0.2 keeps the voice sounding between syllables, so they run together as
        // speech; after the last one the gate closes fully.
        float gate = t < syllable * vowels.size() ? Env(local, 0.03f, syllable) * 0.8f + 0.2f : 0.0f;
        // Ring modulation gives the voice its metallic edge.
        s[i] = out * gate * (0.75f + 0.25f * std::sin(2.0f * kPi * 50.0f * t));
    }
    return s;
}

// ---- music -----------------------------------------------------------------------------

// A simple sequencer: notes added into a buffer.
void AddNote(Samples& s, float start, float length, float freq, float volume, int timbre)
{
    size_t a = static_cast<size_t>(start * kRate), n = static_cast<size_t>(length * kRate);
    float phase = 0.0f;
    for (size_t i = 0; i < n && a + i < s.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        phase += 2.0f * kPi * freq / kRate;
        float v;
        switch (timbre) {
        case 0:  // soft pad
            v = std::sin(phase) + 0.3f * std::sin(2.0f * phase + 0.5f) + 0.15f * std::sin(3.0f * phase);
            // The attack scales with the note, so a 6 s pad swells for 1.8 s.
            v *= Env(t, length * 0.3f, length);
            break;
        case 1:  // plucked arpeggio
            v = (std::sin(phase) + 0.5f * std::sin(2.0f * phase) + 0.25f * std::sin(3.0f * phase)) *
                std::exp(-t * 9.0f) * Env(t, 0.004f, length);
            break;
        default:  // bass
            v = (std::sin(phase) + 0.4f * std::sin(2.0f * phase)) * Env(t, 0.01f, length) * std::exp(-t * 2.0f);
            break;
        }
        s[a + i] += v * volume;
    }
}

// Any kind other than 0 is a hat. Hats draw from the caller's generator, so each differs and
// adding one changes the noise of those after it.
void AddDrum(Samples& s, float start, int kind, Rng& rng)
{
    size_t a = static_cast<size_t>(start * kRate);
    size_t n = static_cast<size_t>((kind == 0 ? 0.25f : 0.08f) * kRate);
    float phase = 0.0f;
    for (size_t i = 0; i < n && a + i < s.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        if (kind == 0) {  // kick
            // The kick's pitch falls from 140 Hz towards 50 Hz within roughly a tenth of a second,
            // which gives it its punch.
            phase += 2.0f * kPi * (50.0f + 90.0f * std::exp(-t * 30.0f)) / kRate;
            s[a + i] += std::sin(phase) * std::exp(-t * 12.0f) * 0.7f;
        } else {  // hat
            s[a + i] += rng.Range(-1, 1) * std::exp(-t * 60.0f) * 0.12f;
        }
    }
}

// Note 69 is 440 Hz and 12 steps double the frequency, so 57 gives 220 Hz.
float Midi(int note) { return 440.0f * std::pow(2.0f, (note - 69) / 12.0f); }

// bars of 4 beats at the tempo; chords are root notes of minor triads.
Samples Music(float bpm, const std::vector<int>& roots, int barsPerChord, bool drums, uint32_t seed)
{
    const float beat = 60.0f / bpm;
    const int bars = static_cast<int>(roots.size()) * barsPerChord;
    // The length is exactly the bars' length, and the notes below end within it, so a loop loses
    // no tails.
    Samples s = Silence(bars * 4 * beat);
    Rng rng(seed);
    for (int bar = 0; bar < bars; ++bar) {
        int root = roots[bar / barsPerChord];
        float t0 = bar * 4 * beat;
        // The pad is laid once per chord and lasts all its bars. For root 57 it plays 69, 72 and
        // 76, the minor triad an octave up.
        if (bar % barsPerChord == 0) {
            float len = barsPerChord * 4 * beat;
            for (int iv : {0, 3, 7})
                AddNote(s, t0, len, Midi(root + 12 + iv), 0.12f, 0);
        }
        AddNote(s, t0, 2 * beat, Midi(root - 12), 0.35f, 2);
        // The second half of the bar goes up a fifth in even bars and repeats the root in odd
        // ones.
        AddNote(s, t0 + 2 * beat, 2 * beat, Midi(root - 12 + (bar % 2 == 0 ? 7 : 0)), 0.3f, 2);
        const int arp[8] = {0, 7, 12, 15, 19, 15, 12, 7};
        for (int k = 0; k < 8; ++k)
            AddNote(s, t0 + k * beat * 0.5f, beat * 0.5f, Midi(root + 12 + arp[k]), 0.16f, 1);
        if (drums)
            for (int k = 0; k < 8; ++k) {
                // Even eighths fall on the beats and take the kick; hats sit a quarter beat after
                // each eighth, between the arpeggio notes.
                if (k % 2 == 0)
                    AddDrum(s, t0 + k * beat * 0.5f, 0, rng);
                AddDrum(s, t0 + k * beat * 0.5f + beat * 0.25f, 1, rng);
            }
    }
    return s;
}

Samples BridgeAmbience()
{
    const float length = 20.0f;
    Samples s = Silence(length);
    Rng rng(77u);
    LowPass lp;
    for (size_t i = 0; i < s.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        // Over 20 s the partials make 1100, 2206 and 3294 whole cycles and the slow swell below
        // makes 2, so the hum meets itself in phase when looped. Changing the length or a
        // frequency can break that.
        float hum = std::sin(2 * kPi * 55.0f * t) * 0.3f + std::sin(2 * kPi * 110.3f * t) * 0.15f +
                    std::sin(2 * kPi * 164.7f * t) * 0.05f;
        float air = lp.Run(rng.Range(-1, 1), 400.0f) * 0.6f;
        s[i] = (hum + air) * (0.85f + 0.15f * std::sin(2 * kPi * 0.1f * t));
    }
    // Computer chirps now and then.
    Rng chirp(78u);
    // Groups of three short notes start between 1 s and 19 s, so none is cut by the loop point.
    for (float t = 1.0f; t < length - 1.0f; t += chirp.Range(1.2f, 2.8f))
        for (int k = 0; k < 3; ++k)
            AddNote(s, t + k * 0.09f, 0.08f, Midi(84 + static_cast<int>(chirp.Range(0, 12))), 0.08f, 1);
    return s;
}

}  // namespace

// Returns 0 on success, otherwise the number of files that failed, or 1 if the folder could not be
// made, in which case nothing is written. One failed file does not stop the others.
int WriteSounds(const std::string& root)
{
    failures = 0;
    if (!MakeDirs(root + "/sounds"))
        return 1;
    Save(root, "sounds/explo.wav", Explosion());
    Save(root, "sounds/beep1.wav", Beep(880.0f, 0.12f, 880.0f));
    Save(root, "sounds/beep2.wav", Beep(660.0f, 0.2f, 990.0f));
    Save(root, "sounds/shield.wav", ShieldHum(true));
    Save(root, "sounds/torpedo.wav", Sweep(1400.0f, 180.0f, 0.6f, 0.4f, 2u, 0.05f));
    Save(root, "sounds/shield_low.wav", ShieldLow());
    Save(root, "sounds/collapse.wav", ShieldHum(false));
    Save(root, "sounds/borgvoice.wav", Voice({3, 0, 1, 4, 0, 2, 3}, 82.0f, 3u));
    Save(root, "sounds/borgvoice2.wav", Voice({1, 2, 0, 3, 3}, 70.0f, 4u));
    Save(root, "sounds/shieldhit2.wav", ShieldHit());
    Save(root, "sounds/torpedo_borg.wav", Sweep(500.0f, 90.0f, 0.8f, 0.8f, 6u, 0.25f));
    Save(root, "sounds/zusch.wav", Whoosh());
    Save(root, "sounds/alert.wav", Alarm());
    Save(root, "sounds/rhumble.wav", Rumble(1.6f, 8u));
    Save(root, "sounds/buzz.wav", Buzz());
    Save(root, "sounds/bridge.mp3", BridgeAmbience(), true);
    // 12 bars at 120 bpm: 24 s, a whole number of bars so the loop joins on the beat.
    Save(root, "sounds/backgroundmusic.mp3", Music(120.0f, {57, 53, 55, 52}, 3, true, 21u), true);
    // 12 bars at 144 bpm: 20 s, darker progression.
    Save(root, "sounds/showdown.mp3", Music(144.0f, {50, 50, 46, 45, 50, 48}, 2, true, 22u), true);
    return failures;
}

}  // namespace assetgen
