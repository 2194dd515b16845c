#!/usr/bin/env python3
"""The XML reader against independent readers, on a table of cases.

usage: xml_conformance.py READ_PLIST            check every case
       xml_conformance.py --write-seeds FOLDER  write the cases as fuzz seeds

Each case is a document with the reader's verdict: read (its value must be
what plistlib reads) or refused (its cause must hold the words given). The
verdict must be what expat says of the document's well-formedness, unless the
case names why the reader differs: a well-formed document that is no property
list this reader reads.
"""
import base64
import datetime
import json
import math
import os
import plistlib
import subprocess
import sys
import tempfile
import unittest
import xml.parsers.expat

DECLARATION = b'<?xml version="1.0" encoding="UTF-8"?>\n'


def plist(body):
    return DECLARATION + b'<plist version="1.0">' + body + b"</plist>\n"


def utf16(text, big_endian, mark=True):
    encoded = text.encode("utf-16-be" if big_endian else "utf-16-le")
    return ((b"\xfe\xff" if big_endian else b"\xff\xfe") if mark else b"") + encoded


READ = None  # the reader's verdict: read, with plistlib's value


def refused(cause, differs=None):
    """Refused with cause in its reason; differs says why when expat reads it."""
    return (cause, differs)


CASES = [
    # References: the five entities and references to characters XML allows.
    ("predefined entities", plist(b"<string>&lt;&gt;&amp;&apos;&quot;</string>"), READ),
    ("character references", plist(b"<string>&#65;&#x42;&#x10FFFF;&#9;&#10;&#13;</string>"), READ),
    ("reference to nul", plist(b"<string>&#0;</string>"), refused("names a character XML does not allow")),
    ("reference to a surrogate", plist(b"<string>&#xD800;</string>"), refused("names a character XML does not allow")),
    ("reference past U+10FFFF", plist(b"<string>&#x110000;</string>"), refused("names a character XML does not allow")),
    ("reference to U+FFFE", plist(b"<string>&#xFFFE;</string>"), refused("names a character XML does not allow")),
    ("reference to a control character", plist(b"<string>&#1;</string>"), refused("names a character XML does not allow")),
    ("capital X in a reference", plist(b"<string>&#X41;</string>"), refused("is malformed")),
    ("reference without digits", plist(b"<string>&#x;</string>"), refused("is malformed")),
    ("undefined entity", plist(b"<string>&foo;</string>"), refused("is not defined")),
    ("bare ampersand", plist(b"<string>a & b</string>"), refused("begins no reference")),
    ("reference without its semicolon", plist(b"<string>&amp b</string>"), refused('has no ";"')),
    ("references in a key", plist(b"<dict><key>&lt;k&#x263A;</key><true/></dict>"), READ),
    ("references in an attribute", b'<plist version="1&amp;&#x31;"><true/></plist>', READ),
    ("bad reference in an attribute", b'<plist version="&#1;"><true/></plist>', refused("names a character")),
    ("undefined entity in an attribute", b'<plist version="&v;"><true/></plist>', refused("is not defined")),
    # Text: UTF-8 of characters XML allows.
    ("four-byte character", plist(b"<string>\xf0\x9f\x98\x80</string>"), READ),
    ("C1 control and delete", plist(b"<string>\xc2\x85\x7f</string>"), READ),
    ("lone byte 0xFF", plist(b"<string>\xff</string>"), refused("not UTF-8")),
    ("overlong slash", plist(b"<string>\xc0\xaf</string>"), refused("overlong")),
    ("overlong three bytes", plist(b"<string>\xe0\x80\xaf</string>"), refused("overlong")),
    ("surrogate in UTF-8", plist(b"<string>\xed\xa0\x80</string>"), refused("surrogate")),
    ("beyond U+10FFFF", plist(b"<string>\xf4\x90\x80\x80</string>"), refused("not UTF-8")),
    ("U+FFFF", plist(b"<string>\xef\xbf\xbf</string>"), refused("XML does not allow")),
    ("cut multi-byte character", plist(b"<string>\xe2\x82</string>"), refused("not UTF-8")),
    ("control character", plist(b"<string>a\x01b</string>"), refused("U+0001")),
    ("nul character", plist(b"<string>a\x00b</string>"), refused("nul")),
    ("control character in a comment", plist(b"<!-- \x02 --><true/>"), refused("U+0002")),
    ("line ends normalised", plist(b"<string>a\r\nb\rc\n</string>"), READ),
    # Encodings.
    ("encoding in lower case", b'<?xml version="1.0" encoding="utf-8"?><plist><true/></plist>', READ),
    ("ISO-8859-1", b'<?xml version="1.0" encoding="ISO-8859-1"?><plist><string>caf\xe9 \xc3\xa9</string></plist>',
     READ),
    ("US-ASCII", b'<?xml version="1.0" encoding="US-ASCII"?><plist><string>cafe</string></plist>', READ),
    ("beyond ASCII in US-ASCII", b'<?xml version="1.0" encoding="US-ASCII"?><plist><string>\xc3\xa9</string></plist>',
     refused("beyond ASCII")),
    ("UTF-16 little-endian", utf16('<plist><string>caf\u00e9 \U0001F600</string></plist>', False), READ),
    ("UTF-16 big-endian, declared", utf16('<?xml version="1.0" encoding="UTF-16"?><plist><true/></plist>', True),
     READ),
    ("UTF-16 without a byte-order mark", utf16("<plist><string>x</string></plist>", False, False), READ),
    ("UTF-16 declared as UTF-8", utf16('<?xml version="1.0" encoding="UTF-8"?><plist><true/></plist>', False),
     refused('declares the encoding "UTF-8" but is UTF-16')),
    ("UTF-8 declared as UTF-16", b'<?xml version="1.0" encoding="UTF-16"?><plist><true/></plist>',
     refused("but is not UTF-16")),
    ("an encoding not read", b'<?xml version="1.0" encoding="windows-1252"?><plist><true/></plist>',
     refused("is not read", "encodings other than UTF-8, UTF-16, US-ASCII and ISO-8859-1 are refused")),
    # Markup.
    ("attribute given twice", b'<plist version="1.0" version="1.0"><true/></plist>', refused("is given twice")),
    ("< in an attribute value", b'<plist version="<"><true/></plist>', refused('"<" in the value')),
    ("> in an attribute value", b'<plist version=">"><true/></plist>', READ),
    ("attribute without quotes", b"<plist version=1.0><true/></plist>", refused("not in quotes")),
    ("attribute without a value", b"<plist version><true/></plist>", refused('has no "="')),
    ("attribute without a blank before it", b'<plist a="1"b="2"><true/></plist>', refused("expected an attribute")),
    ("blanks in tags", b'<plist  version = "1.0" ><string >x</string\n></plist >', READ),
    ("comment", plist(b"<!-- a - b --><array><!-- x --></array>"), READ),
    ("-- inside a comment", plist(b"<!-- a -- b --><true/>"), refused('"--" inside a comment')),
    ("comment ending --->", plist(b"<!-- a ---><true/>"), refused('"--" inside a comment')),
    ("comment without its end", plist(b"<!-- a <true/>"), refused("without its end")),
    ("]]> in text", plist(b"<string>a]]>b</string>"), refused('"]]>" in text')),
    ("]] and ]> in text", plist(b"<string>]]]x]>]</string>"), READ),
    ("CDATA section", plist(b"<string>a<![CDATA[<b>&amp;]]]]>c</string>"), READ),
    ("CDATA section without its end", plist(b"<string><![CDATA[x</string>"), refused("without its end")),
    ("processing instruction", plist(b"<?note a b?><string>x<?pi?>y</string>"), READ),
    ("declaration-like instruction", b"<?xml-stylesheet href='a'?><plist><true/></plist>", READ),
    ("reserved instruction name", plist(b"<string><?XmL x?></string>"), refused("after the start of the file")),
    ("declaration after a blank", b' <?xml version="1.0"?><plist><true/></plist>', refused("after the start")),
    ("declaration after the root", b'<plist><true/></plist><?xml version="1.0"?>', refused("after the start")),
    ("declaration without a version", b'<?xml encoding="UTF-8"?><plist><true/></plist>', refused("not with the version")),
    ("declaration in the wrong order", b'<?xml version="1.0" standalone="yes" encoding="UTF-8"?><plist><true/></plist>',
     refused('has no "encoding" here')),
    ("standalone neither yes nor no", b'<?xml version="1.0" standalone="maybe"?><plist><true/></plist>',
     refused("is no value")),
    ("declaration with single quotes and blanks", b"<?xml version = '1.0'  standalone='no' ?><plist><true/></plist>",
     READ),
    ("XML version 2.0", b'<?xml version="2.0"?><plist><true/></plist>',
     refused("is no value", "XML 1.0 names versions 1.x only; expat reads any version")),
    ("document type with a public identifier",
     DECLARATION + b'<!DOCTYPE plist PUBLIC "-//Example//DTD PLIST 1.0//EN" "PropertyList-1.0.dtd">'
     b'<plist><true/></plist>', READ),
    ("document type with an internal subset",
     b'<!DOCTYPE plist [<!ELEMENT plist ANY><!ATTLIST plist version CDATA "1>0"><!-- c -->]><plist><true/></plist>',
     READ),
    ("declarations in a document type",
     b'<!DOCTYPE plist [<!ELEMENT plist (dict|array)*><!ELEMENT dict (key,(string|true)?)+>'
     b'<!ELEMENT string (#PCDATA)><!ELEMENT key ( #PCDATA | b )*><!ELEMENT true EMPTY><!ELEMENT array ANY>'
     b'<!ATTLIST plist version CDATA #FIXED "1.0" kind (a|b-1) \'a\' n NOTATION (x) #IMPLIED i ID #REQUIRED>'
     b'<!NOTATION x PUBLIC "p"><!NOTATION y SYSTEM "s"><?pi?>]><plist><true/></plist>', READ),
    ("mixed content naming elements without *", b"<!DOCTYPE plist [<!ELEMENT key (#PCDATA|b)>]><plist><true/></plist>",
     refused('ends in ")*"')),
    ("| and , in one group", b"<!DOCTYPE plist [<!ELEMENT dict (a|b,c)>]><plist><true/></plist>",
     refused('"|" and ","')),
    ("an unknown attribute type", b"<!DOCTYPE plist [<!ATTLIST plist v FOO #IMPLIED>]><plist><true/></plist>",
     refused("a list of values")),
    ("< in a default value", b'<!DOCTYPE plist [<!ATTLIST plist v CDATA "<">]><plist><true/></plist>',
     refused('"<" in a default value')),
    ("undefined entity in a default value", b'<!DOCTYPE plist [<!ATTLIST plist v CDATA "&e;">]><plist><true/></plist>',
     refused("is not defined")),
    ("more after a content model", b"<!DOCTYPE plist [<!ELEMENT plist ANY junk>]><plist><true/></plist>",
     refused('to end a declaration')),
    ("document type declaring an entity", b'<!DOCTYPE plist [<!ENTITY e "x">]><plist><string>&e;</string></plist>',
     refused("declares an entity", "entity declarations are refused, so that nothing is expanded")),
    ("document type after the root", b"<plist><true/></plist><!DOCTYPE plist>", refused("after the root element")),
    ("two document types", b"<!DOCTYPE plist><!DOCTYPE plist><plist><true/></plist>", refused("a second document type")),
    ("comment and instruction after the root", b"<plist><true/></plist>\n<!-- c --><?pi?>\n", READ),
    ("text after the root", b"<plist><true/></plist>x", refused("after the root element")),
    ("second root", b"<plist><true/></plist><plist><true/></plist>", refused("a second root element")),
    ("text before the root", b"x<plist><true/></plist>", refused("before the root element")),
    ("end tag of another element", plist(b"<string>x</strin>"), refused('"</strin>" does not close "<string>"')),
    ("unclosed root", b"<plist><dict>", refused("the file ends inside")),
    ("< in text", plist(b"<string>a < b</string>"), refused("begins no tag")),
    # Numbers.
    ("integers across the range", plist(b"<array><integer>9223372036854775807</integer>"
                                        b"<integer>9223372036854775808</integer><integer>18446744073709551615</integer>"
                                        b"<integer>-9223372036854775808</integer><integer>0xFFFFFFFFFFFFFFFF</integer>"
                                        b"<integer> +7 </integer></array>"), READ),
    ("integer 2^64", plist(b"<integer>18446744073709551616</integer>"),
     refused("lies beyond", "integers beyond -2^63 to 2^64-1 are refused, as no property list holds them")),
    ("integer below -2^63", plist(b"<integer>-9223372036854775809</integer>"),
     refused("lies beyond", "integers beyond -2^63 to 2^64-1 are refused, as no property list holds them")),
    ("reals beyond a double", plist(b"<array><real>1e400</real><real>-1e400</real><real>1e-400</real>"
                                    b"<real>-1e-400</real><real>1e-310</real><real>1.7976931348623157e308</real>"
                                    b"</array>"), READ),
    ("data and dates", plist(b"<array><data>AAEC\n/w==</data><date>2001-01-01T00:00:00Z</date></array>"), READ),
    # Property lists in well-formed XML that this reader does not read.
    ("unknown element", plist(b"<dict><key>a</key><strng>x</strng></dict>"),
     refused("is not an element of a property list", "elements a property list does not define are refused")),
    ("text in true", plist(b"<true>yes</true>"), refused("must be empty", "<true/> and <false/> must be empty")),
]


def expat_reads(document):
    parser = xml.parsers.expat.ParserCreate()
    try:
        parser.Parse(document, True)
        return True
    except xml.parsers.expat.ExpatError:
        return False


def comparable(value):
    """plistlib's value in the form read_plist prints."""
    if isinstance(value, bool):
        return value
    if isinstance(value, int):
        return value
    if isinstance(value, float):
        return {"real": value}
    if isinstance(value, str):
        return value
    if isinstance(value, bytes):
        return {"data": value.hex()}
    if isinstance(value, datetime.datetime):
        return {"date": (value - datetime.datetime(2001, 1, 1)).total_seconds()}
    if isinstance(value, list):
        return [comparable(item) for item in value]
    if isinstance(value, dict):
        return {"dict": [[key, comparable(item)] for key, item in value.items()]}
    raise TypeError(type(value))


def from_reader(value):
    """read_plist's value with its reals as floats."""
    if isinstance(value, list):
        return [from_reader(item) for item in value]
    if isinstance(value, dict) and "real" in value:
        return {"real": float(value["real"])}
    if isinstance(value, dict) and "date" in value:
        return {"date": float(value["date"])}
    if isinstance(value, dict) and "dict" in value:
        return {"dict": [[key, from_reader(item)] for key, item in value["dict"]]}
    return value


def same(a, b):
    if isinstance(a, dict) and "real" in a and isinstance(b, dict) and "real" in b:
        x, y = a["real"], b["real"]
        return (math.isnan(x) and math.isnan(y)) or (x == y and math.copysign(1, x) == math.copysign(1, y))
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, dict) and isinstance(b, dict):
        return a.keys() == b.keys() and all(same(a[key], b[key]) for key in a)
    return a == b and type(a) is type(b)


class XmlConformance(unittest.TestCase):
    def test_cases(self):
        with tempfile.TemporaryDirectory() as folder:
            paths = []
            for index, (_, document, _) in enumerate(CASES):
                paths.append(os.path.join(folder, f"{index}.plist"))
                with open(paths[-1], "wb") as file:
                    file.write(document)
            output = subprocess.run([READER, *paths], capture_output=True, check=True).stdout.decode()
        lines = output.rstrip("\n").split("\n")  # not splitlines(): U+0085 ends no line here
        self.assertEqual(len(lines), len(CASES))
        for (name, document, verdict), line in zip(CASES, lines):
            with self.subTest(name):
                read = json.loads(line)
                if verdict is READ:
                    self.assertTrue(expat_reads(document), "expat calls it not well-formed")
                    self.assertIn("value", read, read.get("error"))
                    expected = comparable(plistlib.loads(document, fmt=plistlib.FMT_XML))
                    actual = from_reader(read["value"])
                    self.assertTrue(same(actual, expected), f"{actual} != plistlib's {expected}")
                else:
                    cause, differs = verdict
                    self.assertIn("error", read, f"read as {read.get('value')}")
                    self.assertIn(cause, read["error"])
                    # Where the reader refuses what expat reads, the case says why.
                    self.assertEqual(expat_reads(document), differs is not None,
                                     "expat reads it" if differs is None else "expat refuses it too")


def write_seeds(folder):
    os.makedirs(folder, exist_ok=True)
    for name, document, _ in CASES:
        file_name = "xml_" + "".join(c if c.isalnum() else "_" for c in name.lower()) + ".plist"
        with open(os.path.join(folder, file_name), "wb") as file:
            file.write(document)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--write-seeds":
        write_seeds(sys.argv[2])
    elif len(sys.argv) == 2:
        READER = sys.argv[1]
        unittest.main(argv=[sys.argv[0], "-v"])
    else:
        sys.exit(__doc__)
