# Writes the text file IN as a C++ raw string literal to OUT, so that data
# kept as text in the repository is compiled into the program.
file(READ "${IN}" content)
file(WRITE "${OUT}" "R\"keelory_text(${content})keelory_text\"\n")
