printh("tab 0 is fine")
-->8
x=1
y=(2+
