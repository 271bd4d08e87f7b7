#pragma once
// Marks a message text for the viewer's translation: lupdate finds the mark, and the viewer
// translates the text by its context ("Capture"), a lead before ": " apart from the detail after
// it (a path, a number, libpcap's or the system's own text). Without Qt the mark is the text.
#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(scope, x) x
#endif
