// The shared library is the subsystems' static libraries linked whole; this file only gives it a translation unit.
