/*
 * Gives the refusal its fixed text, ready for what() to return.
 */
#include "CallWhileWaiting.h"

CallWhileWaiting::CallWhileWaiting()
    : std::logic_error("Error del programa: se pidió otra operación a la base de datos mientras una esperaba su "
                       "respuesta; no se envió nada.")
{
}
