// The program's use of libwebsockets as one library shared by the local server and the
// peer-search client.
//
// The library (4.1) takes new OpenSSL data indexes whenever a context is made, and a client
// connection whose TLS handshake runs meanwhile no longer finds itself in its certificate
// check: the handshake fails. So every context is made here, one at a time, and never while
// a client connection of the program is in its handshake; connections wait to begin theirs
// while a context is being made.
//
// The library's log lines (errors and warnings) go to the sink set here. Their level is set
// once, before the first context, and never changed while contexts run.
#pragma once

#include <libwebsockets.h>

// Makes a context (lws_create_context) once no client handshake is open; until it is made no
// handshake may begin. A handshake still open after `kMostWaitMs` is not waited for longer.
//
// A TLS context gets the client TLS context of its connections from here unless `info` names
// one: the library finds the one it makes itself again at the context's end through the data
// index of its making, so once another context was made meanwhile it never frees it (with it
// the system's trust store it loads, several hundred kilobytes at each start of the local
// server). Every context made here ends with LwsDestroyContext.
lws_context* LwsCreateContext(const lws_context_creation_info& info);
constexpr int kLwsMostContextWaitMs = 10000;
// Destroys a context made by LwsCreateContext, then the client TLS context given to it.
void LwsDestroyContext(lws_context* context);
// The client TLS contexts given to contexts that still live.
int LwsClientTlsContexts();

// A client connection is about to begin its TLS handshake: false while a context is being made
// (the connection tries again later). Each true is matched by one LwsEndHandshake, once the
// connection is established or has ended.
bool LwsBeginHandshake();
void LwsEndHandshake();
// The handshakes open now.
int LwsHandshakesOpen();

// Where the library's lines go (null: nowhere); the sink may be called on any thread that
// runs a context.
using LwsLineSink = void (*)(int level, const char* line);
void LwsSetLineSink(LwsLineSink sink);
