# Doxygen's input filter for the public headers: presents their plain comments as the
# documentation they are, line for line, so that the headers stay written as they are.
#
# - A block of `//` lines directly above a declaration documents it (`///`). A block followed by
#   a blank line, a closing brace or a preprocessor line other than #define stays a comment.
# - A `//` comment after a declaration on its line (a field, an enumerator) documents it (`///<`).
# - An override or final function (not a destructor) without a comment of its own is documented
#   by the interface it implements: the line that ends its declaration names that interface (the
#   base class, or the interface that Core::RefCounted counts for).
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

# The interface that a class declared on `line` implements.
function interface(line,    found) {
    if (match(line, /RefCounted<[^>]*>/))
        return substr(line, RSTART + 11, RLENGTH - 12)
    if (match(line, /: *public [A-Za-z_:]+/)) {
        found = substr(line, RSTART, RLENGTH)
        sub(/: *public /, "", found)
        return found
    }
    return ""
}

BEGIN { held = 0; depth = 0; scopes = 0 }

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
    documented = held > 0
    flush(code != "" && code !~ /^}/ && (code !~ /^#/ || code ~ /^#[ \t]*define[ \t]/))
    if (code == "{") {
        depth = 1
        print
        next
    }
    line = $0
    if (code ~ /(^|[ \t>])(class|struct|union|enum)[ \t].*\{$/)
        implemented[++scopes] = interface(code)
    else if (code ~ /^};/ && scopes > 0)
        scopes--
    else if (!documented && code !~ /~/ && code ~ /[ \t](override|final)([ \t]*(;|\{.*\}))?$/)
        line = line " /**< An operation of `" implemented[scopes] "`, as that interface describes it. */"
    if (line ~ /^[^"\/]*[;,}][ \t]*\/\/ /)
        sub(/\/\/ /, "///< ", line)
    print line
}

END { flush(0) }
