-- the coroutine runs for several slices before it returns; every value (trailing nils too) comes back
co=cocreate(function(a)
  local s=0
  for i=1,3000 do for j=1,100 do s+=1 s-=1 end end
  return a,nil,s+3,nil
end)
printh(select("#",coresume(co,7)))
printh(costatus(co))
local ok,a,b,c,d=coresume(cocreate(function() for i=1,200000 do end return 1,nil,3,nil end))
printh(tostr(ok).." "..tostr(a).." "..tostr(b).." "..tostr(c).." "..tostr(d))
