# Doxygen's input filter for the public headers: presents their plain comments as the
# documentation they are, line for line, so that the headers stay written as they are.
#
# - A block of `//` lines directly above a declaration documents it (`///`). A block followed by
#   a blank line, a closing brace or a preprocessor line other than #define stays a comment.
# - A `//` comment after a declaration on its line (a field, an enumerator) documents it (`///<`).
# - Comments inside inline function bodies (from a line that is a lone `{` to its closing brace)
#   stay comments.

function flush(documents,    i, line) {
    for (i = 1; i <= held; i++) {
        line = block[i]
        if (documents)
            sub(/\/\//, "///", line)
        print line
    }
    held = 0
}

function count(text, character,    copy) {
    copy = text
    return gsub(character, "", copy)
}

BEGIN { held = 0; depth = 0 }

{
    code = $0
    sub(/^[ \t]+/, "", code)
}

depth > 0 {
    flush(0)
    depth += count($0, "{") - count($0, "}")
    print
    next
}

code ~ /^\/\/([^\/]|$)/ {
    block[++held] = $0
    next
}

{
    flush(code != "" && code !~ /^}/ && (code !~ /^#/ || code ~ /^#[ \t]*define[ \t]/))
    if (code == "{") {
        depth = 1
        print
        next
    }
    line = $0
    if (line ~ /^[^"\/]*[;,}][ \t]*\/\/ /)
        sub(/\/\/ /, "///< ", line)
    print line
}

END { flush(0) }
