// A whole school beside the demo one, for trying the sandbox at a real school's size: classes of 40
// students with four lessons a weekday each, taught by the seeded teachers in the seeded rooms.
// Students are "S000000", "S000001"... with the password "abc123".

#include "Platform/Core/Encoding.h"
#include "Sandbox/base/Crypto.h"
#include "Sandbox/hub/Service.h"

#include <cstdio>

namespace sandbox {

namespace {
std::string schoolKey(const std::string& what)
{
    return core::md5Hex("kestro-sandbox|" + what);
}

const char* const kSchoolSurnames[] = { "王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周", "徐", "孙", "马", "朱",
    "胡", "郭", "何", "高", "林", "罗" };
const char* const kSchoolGivenNames[] = { "伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "洋", "艳", "勇", "军", "杰",
    "娟", "涛", "明", "超", "秀", "霞", "平", "刚", "桂", "华", "玲", "鹏" };
const char* const kSchoolCourses[] = { "高等数学", "大学英语", "大学物理", "线性代数", "程序设计基础", "数据结构",
    "概率论", "思想道德修养" };
const char* const kSchoolRooms[] = { "A101", "A102", "A201", "B101", "B102", "B201", "B203", "C305", "G01" };
const char* const kSchoolTeachers[][2] = { { "T20100001", "陈明" }, { "T20100002", "刘芳" }, { "T20100003", "王强" },
    { "T20100004", "周静" } };

struct SchoolSlot {
    int start, end, section;
};
// Four lessons a weekday: the demo school's three slots and a late afternoon one.
const SchoolSlot kSchoolSlots[] = { { 8 * 60, 9 * 60 + 40, 1 }, { 10 * 60, 11 * 60 + 40, 3 }, { 14 * 60, 15 * 60 + 40, 5 },
    { 16 * 60, 17 * 60 + 40, 7 } };

std::string numbered(const char* pattern, int n)
{
    char text[32];
    std::snprintf(text, sizeof text, pattern, n);
    return text;
}
} // namespace

std::string Service::schoolStudentCode(int n)
{
    return numbered("S%06d", n);
}

void Service::seedSchool(int classes)
{
    // Every student has the same password: it is hashed once, in the form (and with the cost) the
    // login checks, instead of once per student.
    std::string passwordHash = hashPassword("abc123");
    std::vector<core::Value> teachers;
    for (const auto& t : kSchoolTeachers) {
        auto row = userByCode(t[0]);
        teachers.push_back(row ? core::Value(core::intAt(*row, "id")) : core::Value());
    }
    std::vector<long long> rooms;
    for (const char* name : kSchoolRooms)
        rooms.push_back(core::intAt(*m_db.queryOne("SELECT id FROM rooms WHERE name = ?", { name }), "id"));

    int student = 0;
    for (int n = 0; n < classes; ++n) {
        int college = n % 2 + 1;
        m_db.run("INSERT INTO classes (class_id, class_name, eas_id, college_id, year) VALUES (?, ?, ?, ?, '2015')",
            { schoolKey("class|school|" + std::to_string(n)), numbered("示范%d班", n + 1), numbered("group_s%04d", n), college });
        long long classId = m_db.lastInsertId();
        for (int i = 0; i < kSchoolClassSize; ++i, ++student) {
            std::string code = schoolStudentCode(student);
            std::string name = std::string(kSchoolSurnames[student % std::size(kSchoolSurnames)])
                + kSchoolGivenNames[student / std::size(kSchoolSurnames) % std::size(kSchoolGivenNames)]
                + (student % 3 ? kSchoolGivenNames[(student / 7) % std::size(kSchoolGivenNames)] : "");
            m_db.run("INSERT INTO users (pk_user, user_code, password_hash, user_name, sex, user_role, user_type, init_user, "
                     "singlekey, class_id, college_id, qualification) VALUES (?, ?, ?, ?, ?, 2, '2', 1, ?, ?, ?, '本科')",
                { schoolKey("user|" + code), code, passwordHash, name, student % 2 ? "女" : "男", "im" + code, classId, college });
        }
        for (int weekday = 1; weekday <= 5; ++weekday) {
            for (size_t slot = 0; slot < std::size(kSchoolSlots); ++slot) {
                size_t turn = static_cast<size_t>(n + weekday * 4) + slot;
                const char* course = kSchoolCourses[turn % std::size(kSchoolCourses)];
                const auto& teacher = kSchoolTeachers[turn % std::size(kSchoolTeachers)];
                const SchoolSlot& s = kSchoolSlots[slot];
                m_db.run("INSERT INTO courses (pk, name, class_id, room_id, teacher_user_id, teacher_code, teacher_name, "
                         "teacher_pk, weekday, start_min, end_min, section_num) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    { schoolKey("course|school|" + std::to_string(n) + "|" + std::to_string(weekday) + "|" + std::to_string(slot)),
                        course, classId, rooms[turn % rooms.size()], teachers[turn % teachers.size()], teacher[0], teacher[1],
                        schoolKey(std::string("user|") + teacher[0]), weekday, s.start, s.end, s.section });
            }
        }
    }
}

} // namespace sandbox
