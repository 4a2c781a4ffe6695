// Marks the functions and data that Basalt.so exports.
#ifndef BASALT_EXPORT_H
#define BASALT_EXPORT_H

#define BASALT_API __attribute__((visibility("default")))

#endif
