// The tests' stand-in for the station page's script.
