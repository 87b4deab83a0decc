#pragma once

// Marks a function as part of the shared library's interface. The library is built with hidden
// visibility: only the makers, the virtual operations of the data classes and the factory
// functions carry this mark. Interfaces and exception classes come from headers of their own
// libraries and keep default visibility, so catching by type and dynamic_cast work everywhere.
#define TOLVEK_EXPORT __attribute__((visibility("default")))
