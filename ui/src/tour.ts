// The steps of the first-run tour and its fixed measures.
import type { PageId } from './components/App';
import type { TourState } from './tourState';

export interface TourStep {
  id: string;
  page: PageId;
  // The `data-tour-id` of the element the step highlights.
  target: string;
  title: string;
  description: string;
  // The tour version that brought the step in.
  introducedIn: number;
}

export const TOUR_VERSION = 1;
export const TOUR_STEP_TIMEOUT_MS = 1800;
export const TOUR_HIGHLIGHT_PADDING = 6;
export const TOUR_CARD_ROOM = 238;
export const TOUR_CARD_GAP = 14;
export const TOUR_CARD_MAX_WIDTH = 360;

function step(id: string, page: PageId, title: string, description: string): TourStep {
  return { id, page, target: id, title, description, introducedIn: 1 };
}

export const TOUR_STEPS: readonly TourStep[] = [
  step(
    'activation-code',
    'home',
    '为当前账号续充',
    '新卡密将增加当前登录账号的可用额度。新用户请先验证 QQ 邮箱并激活，已有账号可使用邮箱密码登录。',
  ),
  step('activation-submit', 'home', '提交续充', '卡密将充值到当前登录账号，不创建新账号。'),
  step('open-workspace', 'home', '进入工作区', '账号激活后，从这里进入工作区查看额度、选择分组并配置 Codex。'),
  step('api-groups', 'workspace', '选择 API 密钥分组', '选择适合的服务分组。当前分组会决定 API 密钥使用的平台和倍率。'),
  step('usage-summary', 'workspace', '查看剩余额度', '这里汇总当前套餐、剩余额度、已用额度和最近同步时间。'),
  step(
    'account-config',
    'workspace',
    '配置 Codex',
    '确认账号状态后，可一键应用当前账号的 Codex 配置，也可以恢复原来的官方配置。',
  ),
  step('recharge', 'workspace', '随时增加额度', '新的卡密可以直接充值到当前设备账号，不需要重新激活。'),
  step('usage-details', 'workspace', '检查用量明细', '展开这里可查看每次调用的模型、时间以及输入和输出 Token。'),
];

// The steps still to show, in table order.
export function pendingSteps(state: TourState): TourStep[] {
  return TOUR_STEPS.filter((s) => s.introducedIn > state.completedVersion && !state.seenStepIds.includes(s.id));
}
