#pragma once
// ffmpeg prints its warnings (a deprecated pixel format at every video, timestamps of a damaged
// stream) on standard error by itself; this hands them to the platform's reports instead, where
// the engine log decides what is shown (kelvane_platform_media).

namespace platform {

// Installs the route once for the process; later calls do nothing.
void SendFfmpegMessagesToReports();

}  // namespace platform
