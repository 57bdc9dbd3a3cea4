-- __tostring runs from inside a native; when the slice budget runs out there it keeps running
m=setmetatable({},{__tostring=function() local s=0 for i=1,20000 do s+=1 end return "long "..s end})
for f=1,6 do printh(tostr(m)) end
t={} for i=1,3 do add(t,i) end printh(#t)
