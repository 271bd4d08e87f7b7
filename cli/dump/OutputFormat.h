#pragma once
// What murmel-dump writes for each entry. A new format is a value here, a writer function in
// DumpWriter.cpp and an option in DumpOptions.cpp.
namespace murmel::dump {

enum class TOutputFormat {
    Text,  // the entry's texts converted to UTF-8 (the default)
    Bytes, // the entry's bytes unconverted (--bytes)
    Json,  // one JSON object per entry, UTF-8 (--json)
};

} // namespace murmel::dump
