// What the process entry settles before the run begins, as it belongs to the
// process rather than to the front end: the standard streams that a shell may
// have closed, and the report of an exception that no handler takes.
//
// Both are called once, first thing in main(), on the process's one thread;
// neither throws.
#ifndef TANDREL_CLI_PROCESS_H_
#define TANDREL_CLI_PROCESS_H_

namespace tandrel {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is not open, so
// that no descriptor that the run opens later takes a stream's place.
void OpenStandardStreams();

// Has an exception that no handler takes written as "<type>: <what()>" and
// the trace of the place that raised it, and the process end with status 1.
void ReportUnhandledExceptions();

}  // namespace tandrel

#endif  // TANDREL_CLI_PROCESS_H_
