#pragma once
// The unnormalised forward transform of a real frame, through FFTW. FFTW's
// planner is not thread-safe while analyses run in parallel, so each size is
// planned once (FFTW_ESTIMATE: reproducible) under a lock and then only executed.

#include <complex>
#include <cstddef>

namespace velmora {

class RealFft {
 public:
  explicit RealFft(size_t size);
  ~RealFft();
  RealFft(const RealFft&) = delete;
  RealFft& operator=(const RealFft&) = delete;

  size_t size() const { return size_; }
  // `size` real values to fill before each run.
  float* input() { return in_; }
  // Transforms the input; answers bins 0 … size/2.
  const std::complex<float>* run();

 private:
  size_t size_;
  void* plan_;
  float* in_;
  std::complex<float>* out_;
};

}  // namespace velmora
