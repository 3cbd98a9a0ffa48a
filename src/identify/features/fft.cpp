/*
 * Wraps FFTW's real-to-complex transform: plans are shared by all instances of a size, while each
 * instance owns its input and output buffers, so separate instances can run in parallel.
 */
#include "identify/features/fft.h"

#include <fftw3.h>

#include <map>
#include <mutex>

namespace velmora {

namespace {

fftwf_plan plan_for(size_t size) {
  static std::mutex mutex;
  // Never deleted, so the plans outlive every RealFft, static ones included.
  static std::map<size_t, fftwf_plan>* plans = new std::map<size_t, fftwf_plan>;
  std::lock_guard<std::mutex> lock(mutex);
  auto found = plans->find(size);
  if (found != plans->end()) return found->second;
  // Planned on scratch arrays; fftwf_malloc gives every later array the same alignment.
  float* in = fftwf_alloc_real(size);
  fftwf_complex* out = fftwf_alloc_complex(size / 2 + 1);
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(static_cast<int>(size), in, out, FFTW_ESTIMATE);
  fftwf_free(in);
  fftwf_free(out);
  plans->emplace(size, plan);
  return plan;
}

}  // namespace

RealFft::RealFft(size_t size)
    : size_(size),
      plan_(plan_for(size)),
      in_(fftwf_alloc_real(size)),
      out_(reinterpret_cast<std::complex<float>*>(fftwf_alloc_complex(size / 2 + 1))) {}

RealFft::~RealFft() {
  fftwf_free(in_);
  fftwf_free(out_);
}

const std::complex<float>* RealFft::run() {
  fftwf_execute_dft_r2c(static_cast<fftwf_plan>(plan_), in_,
                        reinterpret_cast<fftwf_complex*>(out_));
  // Points into the instance's own buffer, which the next run overwrites and the destructor frees.
  return out_;
}

}  // namespace velmora
