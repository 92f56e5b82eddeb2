#pragma once

#include <functional>
#include <string>
#include <vector>

// The program run from a command line on a list of changes, with no
// window (`modfactura-lote`, which `modfactura` becomes for it):
//   modfactura SERVIDOR USUARIO COMPAÑÍA --lote ARCHIVO [--simular] [--clave-stdin]
// the server entry, user and company as the window's launch arguments name
// them, less the password: that is asked on the terminal with no echo, or
// read as the first line of standard input with --clave-stdin, never taken
// from the command line. The options may stand anywhere.
class BatchCommand {
public:
    // The exit statuses, as --help and the manual give them.
    enum Status {
        AllDone = 0,       // every row written or unchanged; a dry run that found nothing wrong
        SomeRefused = 1,   // the run went through, some rows refused
        Usage = 2,         // the command line is wrong
        ListRefused = 3,   // the list cannot be read or a row failed the first pass: nothing written
        NotConnected = 4,  // no connection, or it was lost for good during the run
        Incomplete = 5,    // an end was asked for: stopped after the invoice under way
    };

    // arguments: the process's, element 0 being the program, in UTF-8.
    // endRequested: asked between invoices; true once SIGINT or SIGTERM came.
    static int run(const std::vector<std::string>& arguments, const std::function<bool()>& endRequested);
};
