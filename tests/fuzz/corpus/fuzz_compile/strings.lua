s = "esc \* \# \- \| \+ \^ \x41 \65 \z   
  tail"
l = [==[long
]] string]==]
--[[ long
comment ]] // note
