// Stand-in for the peer-to-peer file-service library ("vorl.dll", here
// libvorl.so). It fetches list files from a source base URL (see settings.h)
// with libcurl (on Windows: vorl.dll, with WinHTTP; file URLs read directly)
// and stores them at the local path it is given.
//
// Exports (plain C names, the calling convention of fetch/sibling_abi.h, declared
// at the end of this header):
//   int  Initialize(void);    sets up libcurl (reference counted; nothing on Windows); returns 0
//   int  Uninitialize(void);  undoes Initialize; returns 0
//   int  getfile(const char* fileName, const char* localPath, IFileServiceSink* sink)
//   void getdil(void);        does nothing
//
// getfile downloads <source>/<fileName> and returns one of the VorlResult codes.
// - The body goes to a temporary file beside localPath (localPath + ".part-XXXXXX"),
//   which replaces localPath only after a complete, valid download, so a failed or
//   stopped download leaves the last good copy as it was.
// - A body under a ".gz" name that starts with the gzip magic must decompress to
//   its end with matching CRC-32s; a cut-short or damaged one is rejected. Any
//   other body under a ".gz" name must be list text: after a UTF-8 byte-order mark
//   and white space it begins with "<", and it is no HTML document (a captive
//   portal's login page is rejected, see list_body.h). An empty body is rejected
//   too: no list file is empty.
// - The file name must be a bare name: one that contains '/', '\' or ".." is
//   refused with kVorlResultBadArgs before anything else happens (no sink call).
// - The ETag and Last-Modified of the stored copy are kept in localPath + ".meta",
//   together with the size and CRC-32 of the body they describe; while the copy
//   exists and matches them, the request is conditional (If-None-Match /
//   If-Modified-Since), and a 304 answer keeps the copy and returns 0. A side
//   file that describes another body (two processes storing into one cache at
//   once) is ignored, so the server's 304 never keeps a copy it did not send.
// - Pieces left in the cache folder by writers that were killed ("<file>.part-...",
//   side files' included) are removed by the next getfile into that folder; a
//   piece that a live writer still holds is kept.
// - A "source" setting that cannot be read (longer than kMaxSourceBytes, or not
//   a string) fails the download with kVorlResultSettings and a message saying
//   so; the default source serves only when there is no such value.
// - Connect and low-speed time-outs and the total deadline of the whole download
//   (host-name resolution included) come from the settings; a download past its
//   deadline fails with kVorlResultTransfer ("<name>: failed: not done within <n> s").
// - A download abandoned while the host name is being resolved does not wait
//   for the resolver.
//
// Sink calls, on the calling thread, in this order:
//   OnFetchMessage(id, kVorlStart, "...") before the transfer (not sent when the
//     settings cannot be read: then the kVorlFailed message is the only call);
//   OnFetchProgress(fileName, total, done) as file bytes arrive (total 0 while the
//     size is unknown), and (size, size) once the file is complete or unchanged;
//   OnFetchMessage(id, kVorlReceiving, "...") about every 300 ms while it runs;
//   OnFetchMessage(id, kVorlDone | kVorlUnchanged | kVorlFailed | kVorlStopped, "...")
//     at the end.
// When OnFetchMessage answers false the transfer is abandoned at once (the
// heartbeat comes every 300 ms, data or not) and getfile returns kVorlResultStopped. `id` is a
// number unique to each getfile call. The info texts are ASCII, beginning with the file name.
#pragma once

enum VorlState {
  kVorlStart = 1,      // "<name>: fetching <url>"
  kVorlReceiving = 2,  // "<name>: <done> of <total> bytes" (total "?" when unknown)
  kVorlDone = 3,       // "<name>: stored <n> bytes"
  kVorlUnchanged = 4,  // "<name>: not modified, cached copy kept"
  kVorlFailed = 5,     // "<name>: failed: <reason>"
  kVorlStopped = 6,    // "<name>: stopped"
};

enum VorlResult {
  kVorlResultOk = 0,        // the file is at the local path (new or unchanged)
  kVorlResultBadArgs = 1,   // null, empty or not bare file name; null or empty local path
  kVorlResultTransfer = 2,  // connection failed, reset, timed out, overdue or cut short
  kVorlResultStatus = 3,    // the server answered with an error status
  kVorlResultBadBody = 4,   // empty, too large, damaged gzip, or not list text under .gz
  kVorlResultLocal = 5,     // the local file could not be written
  kVorlResultStopped = 6,   // OnFetchMessage answered false
  kVorlResultSettings = 7,  // the stand-in's own settings name a source it cannot read
};

#include "standins/export.h"

class IFileServiceSink;

SIB_EXPORT int KIV_SIBLING_CALL Initialize();
SIB_EXPORT int KIV_SIBLING_CALL Uninitialize();
SIB_EXPORT int KIV_SIBLING_CALL getfile(const char* fileName, const char* localPath,
                                        IFileServiceSink* sink);
SIB_EXPORT void KIV_SIBLING_CALL getdil();
