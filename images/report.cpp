/*
 * Records why a call failed and passes the message on. A failure goes through report(), which
 * stores code, cause and text for the calling thread and then calls the installed handler, or
 * through set_error(), which stores code and cause alone. The handlers are atomics shared by all
 * threads.
 */
#include "report.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

namespace images {
namespace {

int to_stderr(void*, const char* text, const char* caption, unsigned) {
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    return 1;
}

std::atomic<MessageHandler> message_handler{to_stderr};
std::atomic<ResourceHandler> resource_handler{nullptr};
thread_local Error last = Error::none;
thread_local std::string last_text;
thread_local int last_errno = 0;

}  // namespace

Error last_error() { return last; }

// The pointer leads into this thread's own string, so copy the text if it must outlive the next
// report() here.
const char* last_message() { return last_text.c_str(); }

int last_cause() { return last_errno; }

const char* error_text(Error e) {
    switch (e) {
        case Error::none: return "no failure";
        case Error::cannot_open: return "the file could not be opened or read";
        case Error::cannot_write: return "the file could not be written";
        case Error::broken: return "the file is broken";
        case Error::unsupported: return "the file is of a kind not supported";
        case Error::too_large: return "the picture is larger than the record's limits";
        case Error::no_memory: return "not enough memory";
        case Error::bad_request: return "the call was not one the operation takes";
    }
    return "unknown failure";
}

MessageHandler set_message_handler(MessageHandler h) {
    // Null is never stored, so report() can call the handler without a test.
    return message_handler.exchange(h ? h : to_stderr);
}

void report(Error why, const char* text, const char* caption) {
    // errno still holds what the failed open, read or write set.
    last_errno = why == Error::cannot_open || why == Error::cannot_write ? errno : 0;
    last = why;
    try {
        last_text = text ? text : "";
    } catch (const std::bad_alloc&) {
        last_text.clear();  // the message still goes to the handler
    }
    // Called last, so a handler can already ask last_error(), last_cause() and last_message()
    // about this failure.
    message_handler.load()(nullptr, text, caption, kIconWarning);
}

// Leaves last_text alone: last_message() may still give an earlier failure's text.
void set_error(Error why) {
    last_errno = why == Error::cannot_open || why == Error::cannot_write ? errno : 0;
    last = why;
}

ResourceHandler set_resource_handler(ResourceHandler h) { return resource_handler.exchange(h); }

const char* find_text_resource(const char* name) {
    // Loaded once, so the pointer tested is the one called even if another thread swaps it.
    const ResourceHandler h = resource_handler.load();
    return h ? h(name) : nullptr;
}

}  // namespace images
