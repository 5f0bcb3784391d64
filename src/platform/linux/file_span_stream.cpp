/*
 * Implements a GIO input stream whose reads hand out an answer's body piece by piece: first a
 * piece's text from memory, then its span of the open file through pread at the span's offset, so
 * only what the reader asked for is held at once. The GObject instance owns a SpanState made at
 * init and deleted at finalize. file_span_stream_new fills that state before any read. Close
 * closes the descriptor and sets it to -1, so finalize closes it only when close never ran.
 */
#include "platform/linux/file_span_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zorvo {
namespace {

// Reads resume from index and done, so one piece may be spread over many read calls.
struct SpanState {
    int fd = -1;
    std::vector<BodyPiece> pieces;
    size_t index = 0;   // the piece being sent
    uint64_t done = 0;  // bytes of that piece (text, then span) already sent
};

}  // namespace
}  // namespace zorvo

extern "C" {

struct ZorvoSpanStream {
    GInputStream parent_instance;
    zorvo::SpanState* state;
};

struct ZorvoSpanStreamClass {
    GInputStreamClass parent_class;
};

G_DEFINE_TYPE(ZorvoSpanStream, zorvo_span_stream, G_TYPE_INPUT_STREAM)

static gssize zorvo_span_stream_read(GInputStream* stream, void* buffer, gsize count,
                                     GCancellable* cancellable, GError** error) {
    zorvo::SpanState& state = *reinterpret_cast<ZorvoSpanStream*>(stream)->state;
    auto* out = static_cast<char*>(buffer);
    while (state.index < state.pieces.size() && count > 0) {
        if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
        const zorvo::BodyPiece& piece = state.pieces[state.index];
        // Text is served before the span and only up to its end; the read returns after it even
        // with count left, e.g. a 10-byte text with count 100 returns 10.
        if (state.done < piece.text.size()) {
            size_t n = std::min<uint64_t>(count, piece.text.size() - state.done);
            std::memcpy(out, piece.text.data() + state.done, n);
            state.done += n;
            return gssize(n);
        }
        // With a 5-byte text and done at 12, seven span bytes went out and the next pread starts
        // at offset + 7.
        uint64_t span_done = state.done - piece.text.size();
        // A finished span, or a zero-length one, moves to the next piece without returning, so an
        // empty piece never yields a 0 read that would end the stream early.
        if (span_done == piece.length) {
            ++state.index;
            state.done = 0;
            continue;
        }
        size_t want = std::min<uint64_t>(count, piece.length - span_done);
        ssize_t n = ::pread(state.fd, out, want, off_t(piece.offset + span_done));
        // An interrupted pread is retried, and the cancellation check at the top of the loop runs
        // again first.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int code = errno;
            g_set_error(error, G_IO_ERROR, g_io_error_from_errno(code), "%s", std::strerror(code));
            return -1;
        }
        // pread returning 0 before length bytes means the file ends inside the span.
        if (n == 0) {
            g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT,
                                "the file became shorter while it was sent");
            return -1;
        }
        state.done += uint64_t(n);
        return n;
    }
    // Returning 0 once every piece is sent, or when count is 0, tells GIO the stream has ended.
    return 0;
}

static gboolean zorvo_span_stream_close(GInputStream* stream, GCancellable*, GError**) {
    zorvo::SpanState& state = *reinterpret_cast<ZorvoSpanStream*>(stream)->state;
    if (state.fd >= 0) ::close(state.fd);
    state.fd = -1;
    return TRUE;
}

static void zorvo_span_stream_finalize(GObject* object) {
    auto* self = reinterpret_cast<ZorvoSpanStream*>(object);
    if (self->state->fd >= 0) ::close(self->state->fd);
    delete self->state;
    G_OBJECT_CLASS(zorvo_span_stream_parent_class)->finalize(object);
}

static void zorvo_span_stream_class_init(ZorvoSpanStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = zorvo_span_stream_finalize;
    G_INPUT_STREAM_CLASS(klass)->read_fn = zorvo_span_stream_read;
    G_INPUT_STREAM_CLASS(klass)->close_fn = zorvo_span_stream_close;
}

static void zorvo_span_stream_init(ZorvoSpanStream* self) {
    self->state = new zorvo::SpanState();
}

}  // extern "C"

namespace zorvo {

GInputStream* file_span_stream_new(int fd, std::vector<BodyPiece> pieces) {
    auto* stream =
        static_cast<ZorvoSpanStream*>(g_object_new(zorvo_span_stream_get_type(), nullptr));
    stream->state->fd = fd;
    stream->state->pieces = std::move(pieces);
    return G_INPUT_STREAM(stream);
}

}  // namespace zorvo
