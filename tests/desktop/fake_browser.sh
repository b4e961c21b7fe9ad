#!/bin/sh
# Stands in for the user's web browser in desktop tests: registered as the
# handler of web addresses, it visits the address it is given (following the
# identity server's redirect back to the program's sign-in listener) and ends.
exec curl --silent --location --max-time 60 --output /dev/null "$1"
