# Writes students-10000.xls.gz, the legacy workbook of the import benchmark
# (10,000 students in two sheets), with xlwt:
#   apt-get install python3-xlwt; /usr/bin/python3 make-students-xls.py
import datetime, gzip, io, xlwt

wb = xlwt.Workbook(encoding="utf-8")
date = xlwt.easyxf(num_format_str="yyyy-mm-dd")
header = ["学号", "姓名", "性别", "入校时间", "家庭住址"]
for s in range(2):
    ws = wb.add_sheet("%d年级" % (s + 1))
    for j, h in enumerate(header):
        ws.write(0, j, h)
    for i in range(5000):
        n = s * 5000 + i
        ws.write(i + 1, 0, 1000000 + n)
        ws.write(i + 1, 1, "学生%d" % n)
        ws.write(i + 1, 2, "男" if n % 2 == 0 else "女")
        ws.write(i + 1, 3, datetime.date(2026, 9, 1), date)
        ws.write(i + 1, 4, "某区某路%d号" % n)
buf = io.BytesIO()
wb.save(buf)
with gzip.open("students-10000.xls.gz", "wb") as f:
    f.write(buf.getvalue())
