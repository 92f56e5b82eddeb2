#pragma once

// What one output of an executable block is read as: a nullable integer,
// or nullable text in UTF-8 (the server converts from the column's
// character set).
enum class OutputKind { Integer, Text };
