"""Reads lines of "otpauth-URI unix-time" and prints pyotp's code of each, a line each."""
import sys

import pyotp

for line in sys.stdin:
    uri, time = line.rsplit(' ', 1)
    print(pyotp.parse_uri(uri).at(int(time)))
