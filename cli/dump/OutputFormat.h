#pragma once
// What murmel-dump writes for each entry. A new format is a value here, a writer function in
// DumpWriter.cpp and an option in DumpOptions.cpp.
namespace murmel::dump {

enum class TOutputFormat {
    Text,  // the entry's texts converted to UTF-8, without the CR that closes it (the default)
    Bytes, // every byte of the entry unconverted, its closing CR too (--bytes)
    Json,  // one JSON object per entry, UTF-8 (--json)
};

} // namespace murmel::dump
