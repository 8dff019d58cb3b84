// The calling convention of a handheld library export invoked over RAPI, shared by the host and the libraries.
#pragma once

#include <cstdint>
#include <cstdlib>

// The stream of a stream-mode invoke. Read and Write move exactly n bytes or fail; both return
// 0 on success. The host owns the object; the export uses it only during the call.
class IRAPIStream {
 public:
  virtual int Read(void* buffer, uint32_t n, uint32_t* got) = 0;
  virtual int Write(const void* buffer, uint32_t n, uint32_t* put) = 0;

 protected:
  ~IRAPIStream() = default;
};

// An export: input size, input block (the export frees it with CvLocalFree, whatever happens),
// output size and block (allocated with CvLocalAlloc, freed by the caller), stream or null.
// Every export returns 0; its success shows only in its output.
extern "C" {
typedef int (*RapiExtensionFn)(uint32_t cbInput, uint8_t* pInput, uint32_t* pcbOutput, uint8_t** ppOutput,
                               IRAPIStream* stream);
}

// The handheld's LocalAlloc and LocalFree: zero-filled blocks from the C heap, which host and
// library share inside one process.
inline uint8_t* CvLocalAlloc(size_t size) { return static_cast<uint8_t*>(std::calloc(size ? size : 1, 1)); }
inline void CvLocalFree(void* block) { std::free(block); }
