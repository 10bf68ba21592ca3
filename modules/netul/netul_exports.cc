// The C entry points of VekNetUL.so (VekNetUL.dll on Windows).
#include <zlib.h>

#include "abi/module_export.h"
#include "http_network.h"

#define NETUL_EXPORT extern "C" VEK_MODULE_EXPORT

// A running network object, or null when the HTTP client cannot be set up.
NETUL_EXPORT netul::IHttpNetwork* HttpInit() { return netul::CHttpNetwork::Create(); }

// Fails every request in flight (each gets its one failed event before this
// returns), joins the network thread and frees the network object. Called
// from inside an event (on the network thread) it does nothing.
NETUL_EXPORT void HttpUninit(netul::IHttpNetwork* network) {
  if (network == nullptr) return;
  auto* owned = static_cast<netul::CHttpNetwork*>(network);
  if (!owned->Shutdown()) return;
  delete owned;
}

// zlib's uncompress: Z_OK, Z_BUF_ERROR, Z_MEM_ERROR or Z_DATA_ERROR.
NETUL_EXPORT int zlib_uncompress(unsigned char* dest, unsigned long* dest_len,
                                 const unsigned char* source, unsigned long source_len) {
  if (dest == nullptr || dest_len == nullptr || source == nullptr) return Z_STREAM_ERROR;
  return uncompress(dest, dest_len, source, source_len);
}

// zlib's compress at the default level.
NETUL_EXPORT int zlib_compress(unsigned char* dest, unsigned long* dest_len,
                               const unsigned char* source, unsigned long source_len) {
  if (dest == nullptr || dest_len == nullptr || source == nullptr) return Z_STREAM_ERROR;
  return compress(dest, dest_len, source, source_len);
}

// The largest compressed size of `source_len` bytes.
NETUL_EXPORT unsigned long zlib_compressBound(unsigned long source_len) {
  return compressBound(source_len);
}
