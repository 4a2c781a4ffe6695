// The error handler the kit hands to every file-manager operation: a failure
// is written to the trace as a warning, its text kept for
// QORStdHandler_last_error_cString, and the operation stopped.
#ifndef BASALT_QORSTDHANDLER_H
#define BASALT_QORSTDHANDLER_H

#include "BasaltExport.h"
#include "foundation/BFFileManager.h"

class BASALT_API QORStdHandler : public BFObject, public BFFileManagerHandler {
 public:
  // An autoreleased handler for the operation ("rename", "remove", "copy")
  // started at the source file and line.
  static QORStdHandler* handlerWithFile(const char* file, int line, const char* operation);

  bool shouldProceedAfterError(BFFileManager* manager, BFDictionary* info) override;

 private:
  QORStdHandler(const char* file, int line, const char* operation)
      : m_sourceFile(file), m_operation(operation), m_sourceLine(line) {}
  const char* m_sourceFile;  // the caller's literals, not copied
  const char* m_operation;
  int m_sourceLine;
};

#endif
