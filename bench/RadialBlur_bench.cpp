// Time of the radial-blur overlay over a 1280x720 window, finished (glFinish), with 10 and with
// the most (31) layers; labelled with the way it ran (one shader pass, or one quad per layer
// when the shader sources are not in ./shader).
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <sys/stat.h>

#include <vector>

#include "shell/Startup.h"
#include "world/World.h"

namespace {

void BM_RadialBlurOverlay(benchmark::State& state) {
  const int passes = static_cast<int>(state.range(0));
  // A blur source with detail in it, as the copy from the frame leaves one.
  std::vector<unsigned char> source(512 * 512);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<unsigned char>(i * 37 % 251);
  glBindTexture(GL_TEXTURE_2D, world->blurTexture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 512, 512, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
               source.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  glFinish();
  for (auto _ : state) {
    world->DrawRadialBlur(passes, world->blurStep);
    glFinish();
  }
  struct stat info;
  state.SetLabel(stat("./shader/radialBlurShader.frag", &info) == 0 ? "one shader pass"
                                                                    : "one quad per layer");
}
BENCHMARK(BM_RadialBlurOverlay)->Arg(10)->Arg(31)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
