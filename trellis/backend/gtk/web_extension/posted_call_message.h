#pragma once
// What the web-process extension and the web view say to each other about
// a bridge message that a frame posted. The extension names the frame that
// posted it, so that the caller is that frame and never the page around it.
//
// Web process to view, answered by one reply:
//   kPostedCall, parameters (maymay): the posting frame's URL, absent when
//   the extension cannot tell the frame; the posted text (UTF-8), absent
//   when the page posted something other than a text.
// View to web process, the reply:
//   kPostedCallReply, parameters ay: the reply text for the page;
//   kPostedCallUnanswered, no parameters: the call was dropped unanswered.

namespace trellis::backend::gtk {

inline constexpr char kPostedCall[] = "trellis-bridge.post";
inline constexpr char kPostedCallParameters[] = "(maymay)";
inline constexpr char kPostedCallReply[] = "trellis-bridge.reply";
inline constexpr char kPostedCallUnanswered[] = "trellis-bridge.unanswered";

}  // namespace trellis::backend::gtk
