#pragma once

#include <gio/gio.h>

#include <vector>

#include "platform/web_response.h"

namespace zorvo {

// A stream of an answer's body: each piece's text, then its span read from the open file as the
// reader asks for it, so a large answer never sits in memory. Takes the descriptor (closed with
// the stream). A file that turns out shorter than a span ends the stream with an error.
GInputStream* file_span_stream_new(int fd, std::vector<BodyPiece> pieces);

}  // namespace zorvo
