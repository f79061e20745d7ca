// The friendly family the screenshots show, dated around the day they are taken so that the home
// screen, this month's calendar and this month's finances all have something in them.
//
//   node family.mjs [YYYY-MM-DD]   prints the family document (today's date by default)

const today = process.argv[2] ?? new Date().toISOString().slice(0, 10);
const [year, month, day] = today.split("-").map(Number);

/** The day `offset` days from today, as YYYY-MM-DD. */
function dayFromToday(offset) {
  return new Date(Date.UTC(year, month - 1, day + offset)).toISOString().slice(0, 10);
}
/** A day of this month, kept inside it. */
function dayOfMonth(d) {
  const last = new Date(Date.UTC(year, month, 0)).getUTCDate();
  return `${today.slice(0, 8)}${String(Math.min(d, last)).padStart(2, "0")}`;
}
const at = (date, time) => `${date}T${time}:00.000Z`;
const WEEKDAYS = ["sun", "mon", "tue", "wed", "thu", "fri", "sat"];
const weekday = (offset) => WEEKDAYS[new Date(`${dayFromToday(offset)}T00:00:00Z`).getUTCDay()];

const members = [
  { id: "m-ana", name: "Ana", role: "parent", age: "41", color: "#6366f1", birthDate: "1985-03-14" },
  { id: "m-tom", name: "Tom", role: "parent", age: "43", color: "#10b981", birthDate: "1983-09-02" },
  {
    id: "m-lia",
    name: "Lia",
    role: "kid",
    age: "10",
    color: "#f59e0b",
    birthDate: `2015-${today.slice(5, 8)}${String(Math.min(day + 3, 28)).padStart(2, "0")}`,
  },
  { id: "m-ben", name: "Ben", role: "kid", age: "7", color: "#ec4899", birthDate: "2019-06-21" },
];

const activities = [
  {
    id: "a-swim",
    title: "Swimming",
    memberId: "m-lia",
    day: weekday(0),
    time: "16:30",
    location: "Town pool",
    notes: "",
  },
  {
    id: "a-football",
    title: "Football practice",
    memberId: "m-ben",
    day: weekday(1),
    time: "17:00",
    location: "Park field",
    notes: "",
  },
  {
    id: "a-piano",
    title: "Piano lesson",
    memberId: "m-lia",
    day: weekday(2),
    time: "15:00",
    location: "Mrs Hale's",
    notes: "",
  },
  {
    id: "a-run",
    title: "Morning run",
    memberId: "m-ana",
    day: weekday(3),
    time: "07:00",
    location: "River path",
    notes: "",
  },
  {
    id: "a-market",
    title: "Farmers' market",
    memberId: "m-tom",
    day: weekday(5),
    time: "09:30",
    location: "Square",
    notes: "",
  },
];

const categories = [
  { id: "c-housing", name: "Housing", budgeted: 1400, color: "#6366f1" },
  { id: "c-groceries", name: "Groceries", budgeted: 650, color: "#10b981" },
  { id: "c-kids", name: "Kids", budgeted: 300, color: "#f59e0b" },
  { id: "c-transport", name: "Transport", budgeted: 220, color: "#06b6d4" },
  { id: "c-fun", name: "Fun", budgeted: 180, color: "#ec4899" },
];
const spend = (id, d, amount, categoryId, note, memberId) => ({
  id,
  date: dayOfMonth(d),
  type: "expense",
  amount,
  categoryId,
  memberId,
  note,
});
const transactions = [
  spend("t-rent", 1, 1400, "c-housing", "Rent"),
  spend("t-shop1", 2, 142.3, "c-groceries", "Weekly shop", "m-tom"),
  spend("t-shoes", 3, 64.99, "c-kids", "Football boots", "m-ben"),
  spend("t-bus", 4, 48, "c-transport", "Bus passes", "m-ana"),
  spend("t-shop2", 9, 128.75, "c-groceries", "Weekly shop", "m-ana"),
  spend("t-cinema", 10, 38.5, "c-fun", "Cinema", "m-tom"),
  spend("t-books", 12, 27.4, "c-kids", "School books", "m-lia"),
  spend("t-fuel", 13, 55.2, "c-transport", "Fuel", "m-tom"),
];

const goals = [
  {
    id: "g-trip",
    memberId: "m-ana",
    category: "financial",
    title: "Summer trip to the coast",
    description: "Save for a week by the sea",
    targetDate: `${year + 1}-07-01`,
    progress: 45,
    milestones: [
      { id: "g-trip-1", title: "Pick the place", done: true },
      { id: "g-trip-2", title: "Book the cottage", done: false },
    ],
  },
  {
    id: "g-read",
    memberId: "m-lia",
    category: "education",
    title: "Read 20 books this year",
    description: "",
    targetDate: `${year}-12-31`,
    progress: 60,
    milestones: [],
  },
];

const reminders = [
  {
    id: "r-dentist",
    memberId: "m-ben",
    title: "Dentist appointment",
    datetime: at(dayFromToday(1), "09:00"),
    repeat: "none",
    done: false,
  },
  {
    id: "r-trip",
    memberId: "m-lia",
    title: "School trip form",
    datetime: at(dayFromToday(2), "08:00"),
    repeat: "none",
    done: false,
  },
  {
    id: "r-bins",
    memberId: "m-tom",
    title: "Put the bins out",
    datetime: at(dayFromToday(4), "19:00"),
    repeat: "weekly",
    done: false,
  },
];

const chores = [
  {
    id: "ch-dishes",
    title: "Empty the dishwasher",
    assigneeId: "m-lia",
    recurrence: "daily",
    days: [],
    points: 2,
    notes: "",
  },
  {
    id: "ch-plants",
    title: "Water the plants",
    assigneeId: "m-ben",
    recurrence: "weekly",
    days: [weekday(0), weekday(3)],
    points: 1,
    notes: "",
  },
  { id: "ch-room", title: "Tidy bedroom", assigneeId: "m-ben", recurrence: "daily", days: [], points: 3, notes: "" },
];
const choreLog = [{ id: "cl-1", choreId: "ch-dishes", memberId: "m-lia", date: today, points: 2 }];

const item = (id, name, category, addedById, purchased = false) => ({
  id,
  name,
  category,
  addedById,
  purchased,
  addedAt: at(today, "08:00"),
});
const shopping = [
  item("s-milk", "Milk", "groceries", "m-ana"),
  item("s-apples", "Apples", "groceries", "m-ben"),
  item("s-soap", "Dish soap", "household", "m-tom"),
  item("s-bread", "Bread", "groceries", "m-ana", true),
];

const education = {
  subjects: [
    { id: "sub-math", kidId: "m-lia", name: "Maths", color: "#6366f1" },
    { id: "sub-sci", kidId: "m-lia", name: "Science", color: "#10b981" },
  ],
  homework: [
    {
      id: "hw-1",
      kidId: "m-lia",
      subjectId: "sub-math",
      title: "Fractions worksheet",
      dueDate: dayFromToday(1),
      done: false,
    },
  ],
  grades: [
    {
      id: "gr-1",
      kidId: "m-lia",
      subjectId: "sub-sci",
      score: 18,
      max: 20,
      label: "Plants quiz",
      date: dayFromToday(-3),
    },
  ],
  reading: [
    {
      id: "bk-1",
      kidId: "m-lia",
      title: "The Secret Garden",
      author: "Frances Hodgson Burnett",
      status: "reading",
      progress: 40,
    },
  ],
};

const family = {
  members,
  activities,
  finances: { monthlyIncome: 5200, categories, transactions },
  goals,
  education,
  reminders,
  chores,
  choreLog,
  shopping,
  feeds: [],
  sharing: { active: false },
  settings: { remindersAsked: true },
};
process.stdout.write(`${JSON.stringify(family, null, 2)}\n`);
