#include "report.h"

#include <cstdio>

namespace images {
namespace {

int to_stderr(void*, const char* text, const char* caption, unsigned) {
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    return 1;
}

MessageHandler message_handler = to_stderr;
ResourceHandler resource_handler = nullptr;

}  // namespace

MessageHandler set_message_handler(MessageHandler h) {
    MessageHandler old = message_handler;
    message_handler = h ? h : to_stderr;
    return old;
}

void report(const char* text, const char* caption) {
    message_handler(nullptr, text, caption, kIconWarning);
}

ResourceHandler set_resource_handler(ResourceHandler h) {
    ResourceHandler old = resource_handler;
    resource_handler = h;
    return old;
}

const char* find_text_resource(const char* name) {
    return resource_handler ? resource_handler(name) : nullptr;
}

}  // namespace images
