#include "plugin/vst2/text.h"

#include "plugin/core/text.h"

namespace quorvane::vst2 {

bool copyText(char* text, const char* source, VstInt32 limit) {
    if (text == nullptr) {
        return false;
    }
    if (limit < 0) {
        limit = 0;
    }
    VstInt32 i = 0;
    if (source != nullptr) {
        for (; i < limit && source[i] != '\0'; ++i) {
            text[i] = source[i];
        }
    }
    for (; i < limit; ++i) {
        text[i] = '\0';
    }
    text[limit] = '\0';
    return true;
}

void int2string(VstInt32 value, char* text, VstInt32 maxLen) {
    copyText(text, wholeNumberText(value).text, maxLen);
}

void float2string(float value, char* text, VstInt32 maxLen) {
    copyText(text, decimalText(value).text, maxLen);
}

} // namespace quorvane::vst2
