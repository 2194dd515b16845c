"""Readers of the two files that start the helper at login, each by its own
format's rules, so that a test can tell exactly what a session would start.

A systemd unit's ExecStart (systemd.syntax, systemd.service "Command lines"):
the line is split into words at unquoted whitespace; a word may be wrapped
whole in double or single quotes; C-style escapes hold inside and outside
quotes; the first word may carry the prefixes "-@:+!"; every word then has
its "%" specifiers resolved, of which only "%%" is expected here; and unless
the prefix ":" is given, "$$" stands for "$" and "$NAME"/"${NAME}" would be
replaced by the environment, which no word here may hold.

A Desktop Entry's Exec key (the freedesktop.org Desktop Entry standard, "Possible value
types" and "The Exec key"): the value is first read as a string, whose
escapes are \\s \\n \\t \\r and \\\\; it is then split into arguments at spaces,
an argument holding a reserved character must be quoted whole in double
quotes, inside which only \\" \\` \\$ and \\\\ are escapes; last, field codes
are expanded in each argument, of which only "%%" is expected here.
"""

import re


class FormatError(ValueError):
    pass


def read_key_file(text, comment_chars):
    """{group: {key: value}} from an INI-like file: groups in brackets,
    "key=value" with spaces around "=" ignored, comment lines left out."""
    groups = {}
    current = None
    for line in text.split("\n"):
        stripped = line.strip()
        if not stripped or stripped[0] in comment_chars:
            continue
        if stripped.startswith("[") and stripped.endswith("]"):
            current = groups.setdefault(stripped[1:-1], {})
            continue
        if current is None or "=" not in stripped:
            raise FormatError(f"not a key of a group: {line!r}")
        key, value = stripped.split("=", 1)
        if key.strip() in current:
            raise FormatError(f"key given twice: {key.strip()}")
        current[key.strip()] = value.strip()
    return groups


# --- systemd -----------------------------------------------------------------

_C_ESCAPES = {"a": "\a", "b": "\b", "f": "\f", "n": "\n", "r": "\r", "t": "\t", "v": "\v",
              "\\": "\\", '"': '"', "'": "'", "s": " "}


def _c_unescape(text, i):
    """The character of the escape at text[i] (a backslash) and the index after it."""
    if i + 1 >= len(text):
        raise FormatError("a backslash at the end of the line")
    c = text[i + 1]
    if c in _C_ESCAPES:
        return _C_ESCAPES[c], i + 2
    for lead, digits, base in (("x", 2, 16), ("u", 4, 16), ("U", 8, 16)):
        if c == lead:
            code = text[i + 2:i + 2 + digits]
            if len(code) != digits or not re.fullmatch(r"[0-9a-fA-F]+", code):
                raise FormatError(f"bad \\{lead} escape")
            return chr(int(code, base)), i + 2 + digits
    if c in "01234567":
        code = text[i + 1:i + 4]
        if not re.fullmatch(r"[0-7]{3}", code):
            raise FormatError("bad octal escape")
        return chr(int(code, 8)), i + 4
    raise FormatError(f"unknown escape \\{c}")


def systemd_words(value):
    words = []
    i = 0
    blank = " \t\n"
    while True:
        while i < len(value) and value[i] in blank:
            i += 1
        if i >= len(value):
            return words
        word = []
        quoted = value[i] in "\"'"
        if quoted:
            quote = value[i]
            i += 1
            while True:
                if i >= len(value):
                    raise FormatError("an unclosed quote")
                c = value[i]
                if c == quote:
                    i += 1
                    break
                if c == "\\":
                    c, i = _c_unescape(value, i)
                else:
                    i += 1
                word.append(c)
            if i < len(value) and value[i] not in blank:
                raise FormatError("a closing quote inside a word")
        else:
            while i < len(value) and value[i] not in blank:
                c = value[i]
                if c in "\"'":
                    raise FormatError("a quote inside a word")
                if c == "\\":
                    c, i = _c_unescape(value, i)
                else:
                    i += 1
                word.append(c)
        text = "".join(word)
        if text == ";" and not quoted:
            raise FormatError("a second command on the line")
        words.append(text)


def _systemd_specifiers(word):
    out = []
    i = 0
    while i < len(word):
        if word[i] == "%":
            if word[i + 1:i + 2] != "%":
                raise FormatError(f"specifier {word[i:i + 2]!r} in {word!r}")
            out.append("%")
            i += 2
        else:
            out.append(word[i])
            i += 1
    return "".join(out)


def _systemd_variables(word):
    def resolve(match):
        if match.group(0) != "$$":
            raise FormatError(f"variable {match.group(0)} in {word!r}")
        return "$"
    return re.sub(r"\$(\$|\{[^}]*\}|[A-Za-z_][A-Za-z0-9_]*)", resolve, word)


def unit_command(text):
    """(executable path, argv) that the unit's ExecStart runs."""
    joined = re.sub(r"\\\n", " ", text)  # continuation lines
    service = read_key_file(joined, "#;").get("Service", {})
    if "ExecStart" not in service:
        raise FormatError("no ExecStart")
    words = systemd_words(service["ExecStart"])
    if not words:
        raise FormatError("an empty ExecStart")
    prefixes = re.match(r"[-@:+!]*", words[0]).group(0)
    words[0] = words[0][len(prefixes):]
    words = [_systemd_specifiers(word) for word in words]
    if ":" not in prefixes:
        words = [_systemd_variables(word) for word in words]
    path = words[0]
    argv = words[1:] if "@" in prefixes else words
    if not path.startswith("/"):
        raise FormatError(f"not an absolute path: {path!r}")
    return path, argv


def unit_value(text, section, key):
    """A key's value with its "%" specifiers resolved (only "%%" is expected),
    as path-valued settings such as conditions are read."""
    joined = re.sub(r"\\\n", " ", text)
    value = read_key_file(joined, "#;").get(section, {}).get(key)
    if value is None:
        raise FormatError(f"no {key} in [{section}]")
    return _systemd_specifiers(value)


# --- Desktop Entry -----------------------------------------------------------

_STRING_ESCAPES = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
_RESERVED = set(" \t\n\"'\\><~|&;$*?#()`")


def desktop_string(value):
    out = []
    i = 0
    while i < len(value):
        c = value[i]
        if c == "\\":
            if i + 1 >= len(value) or value[i + 1] not in _STRING_ESCAPES:
                raise FormatError(f"a string escape that does not exist at {i} in {value!r}")
            out.append(_STRING_ESCAPES[value[i + 1]])
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def _desktop_field_codes(argument):
    out = []
    i = 0
    while i < len(argument):
        if argument[i] == "%":
            if argument[i + 1:i + 2] != "%":
                raise FormatError(f"field code {argument[i:i + 2]!r} in {argument!r}")
            out.append("%")
            i += 2
        else:
            out.append(argument[i])
            i += 1
    return "".join(out)


def desktop_arguments(command_line):
    arguments = []
    i = 0
    while True:
        while i < len(command_line) and command_line[i] == " ":
            i += 1
        if i >= len(command_line):
            break
        argument = []
        if command_line[i] == '"':
            i += 1
            while True:
                if i >= len(command_line):
                    raise FormatError("an unclosed quote")
                c = command_line[i]
                if c == '"':
                    i += 1
                    break
                if c == "\\":
                    escaped = command_line[i + 1:i + 2]
                    if escaped not in ('"', "`", "$", "\\"):
                        raise FormatError(f"a backslash before {escaped!r} inside quotes")
                    argument.append(escaped)
                    i += 2
                    continue
                if c in "`$":
                    raise FormatError(f"an unescaped {c!r} inside quotes")
                argument.append(c)
                i += 1
            if i < len(command_line) and command_line[i] != " ":
                raise FormatError("a closing quote inside an argument")
        else:
            while i < len(command_line) and command_line[i] != " ":
                if command_line[i] in _RESERVED:
                    raise FormatError(f"a reserved character {command_line[i]!r} outside quotes")
                argument.append(command_line[i])
                i += 1
        arguments.append(_desktop_field_codes("".join(argument)))
    return arguments


def entry_command(text):
    """The argv that the entry's Exec starts."""
    entry = read_key_file(text, "#").get("Desktop Entry", {})
    if "Exec" not in entry:
        raise FormatError("no Exec")
    argv = desktop_arguments(desktop_string(entry["Exec"]))
    if not argv:
        raise FormatError("an empty Exec")
    return argv
