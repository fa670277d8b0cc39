// The name of the folder that a drop on "Create New" makes: the drop's local date and time as
// day.month.year-hours.minutes.seconds, without leading zeros.
export function newFolderName(at: Date): string {
  const date = [at.getDate(), at.getMonth() + 1, at.getFullYear()].join(".");
  const time = [at.getHours(), at.getMinutes(), at.getSeconds()].join(".");
  return `${date}-${time}`;
}
