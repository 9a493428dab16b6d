// cpp-httplib as Debian ships it: a compiled library built with TLS, zlib and brotli support.
// Every file that includes its header must see those same options, or the library's records
// (Request, the client) would not match the layout the library was built with. They turn
// nothing on: the service speaks plain HTTP on loopback only.
#pragma once

#if !defined(_WIN32)
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#ifndef CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#endif
#ifndef CPPHTTPLIB_BROTLI_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#endif
#endif

#include <httplib.h>
