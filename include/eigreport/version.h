// The version of eigreport, written here and nowhere else: CMakeLists.txt
// reads it for project(), the program's --version prints it, and the
// Python package and the JavaScript module report it. A program built
// against the installed library may compare it with what it expects:
//
//   #include <eigreport/version.h>
//   static_assert(EIGREPORT_VERSION_MAJOR == 1, "built for eigreport 1");
#ifndef EIGREPORT_VERSION_H
#define EIGREPORT_VERSION_H

#define EIGREPORT_VERSION_MAJOR 1
#define EIGREPORT_VERSION_MINOR 0
#define EIGREPORT_VERSION_PATCH 0
// The three numbers as text, major.minor.patch.
#define EIGREPORT_VERSION "1.0.0"

#endif  // EIGREPORT_VERSION_H
