-- prints a few values and ends
printh("hello")
printh(1+2)
printh(tostr(true).." "..tostr(nil).." "..tostr(-1,1))
