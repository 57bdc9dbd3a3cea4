printh("filling")
t={}
for i=1,30000 do t[i]={i,i,i,i,i,i,i,i,i,i,i,i,i,i,i,i} end
printh("never here")
