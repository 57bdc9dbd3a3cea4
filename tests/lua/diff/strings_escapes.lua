-- String literals: escapes, long strings, decimal escapes, and \z.
print("tab\tend", "nl\\n", 'quote"', "apos'")
print("\65\066\x43", "\z
       joined")
print([[long
string]], [==[with ]] inside]==])
print(#"\0\1\2", string.byte("\255"))
