// The service's own texts (thread and item names, status texts, log lines), as
// code page 936 bytes.
#pragma once

namespace svc_text {

// 任务队列工作线程
inline constexpr const char kWorkerThreadName[] =
    "\xc8\xce\xce\xf1\xb6\xd3\xc1\xd0\xb9\xa4\xd7\xf7\xcf\xdf\xb3\xcc";
// 监视下载超时通知线程
inline constexpr const char kMonitorThreadName[] =
    "\xbc\xe0\xca\xd3\xcf\xc2\xd4\xd8\xb3\xac\xca\xb1\xcd\xa8\xd6\xaa\xcf\xdf\xb3\xcc";
// 下载频道列表的三个xml文件
inline constexpr const char kListItemName[] =
    "\xcf\xc2\xd4\xd8\xc6\xb5\xb5\xc0\xc1\xd0\xb1\xed\xb5\xc4\xc8\xfd\xb8\xf6"
    "xml"
    "\xce\xc4\xbc\xfe";

// --------%s_开始下载频道列表.cyc=%u
inline constexpr const char kLogFetchBegin[] =
    "--------%s_\xbf\xaa\xca\xbc\xcf\xc2\xd4\xd8\xc6\xb5\xb5\xc0\xc1\xd0\xb1\xed"
    ".cyc=%u";
// %s下载完成,len=%u
inline constexpr const char kLogFetchDone[] =
    "%s\xcf\xc2\xd4\xd8\xcd\xea\xb3\xc9"
    ",len=%u";
// %s_%s
inline constexpr const char kLogOutcome[] = "%s_%s";
// %s下载失败，结束任务
inline constexpr const char kLogGiveUp[] =
    "%s\xcf\xc2\xd4\xd8\xca\xa7\xb0\xdc\xa3\xac\xbd\xe1\xca\xf8\xc8\xce\xce\xf1";
// %s下载超时,通知tesmoralist...
inline constexpr const char kLogOverdue[] =
    "%s\xcf\xc2\xd4\xd8\xb3\xac\xca\xb1"
    ",\xcd\xa8\xd6\xaa"
    "tesmoralist...";

// 解析失败
inline constexpr const char kStatusParseFailed[] = "\xbd\xe2\xce\xf6\xca\xa7\xb0\xdc";
// 下载并解析成功
inline constexpr const char kStatusSuccess[] =
    "\xcf\xc2\xd4\xd8\xb2\xa2\xbd\xe2\xce\xf6\xb3\xc9\xb9\xa6";

// 使用上次解析成功的副本: appended to the status when the current copy could
// not be read or parsed and the last copy that parsed was read instead
inline constexpr const char kStatusParsedCopyUsed[] =
    "\xca\xb9\xd3\xc3\xc9\xcf\xb4\xce\xbd\xe2\xce\xf6\xb3\xc9\xb9\xa6\xb5\xc4\xb8\xb1"
    "\xb1\xbe";

// Log name under which the tests find the begin and outcome lines of each attempt, in the order
// they were written. They look it up by the literal text, so a change here must be made there too.
inline constexpr const char kLogDn[] = "channellist_dn";
// Log name for the line written when data has arrived, with its length. It is written apart from
// the outcome: a fetch that fails adds nothing here, so a run with one failure and one success
// leaves one line.
inline constexpr const char kLogState[] = "channellist_state";

}  // namespace svc_text
